output settings_endpoints.lis
c A binary response may have none, left, right or both endpoints.
endpoints b 0.1 0.2
display settings
c A faulty start value keeps both start values; the new letter stays.
endpoints b 0.3
endpoints l -0.5
endpoints r x
endpoints r 0.25
endpoints
endpoints q
display settings
c A count response may have a left endpoint only.
family p
endpoints r
endpoints l
display settings
c Linear and ordered responses have none.
family g
endpoints l 0.2
endpoints none
family o
endpoints b 0.1 0.2
display settings
stop
