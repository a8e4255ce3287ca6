output fit_refused_kinds.lis
c Combinations of the model settings that no likelihood kernel fits are
c refused by the model checks, before any fit, with a line naming the
c combination, and the model is left invalid.
data g c r r3 y yo x
read fit_refused_kinds.small.dat
yvariate y
c Two case variables with DEPENDENT, MODEL b, MODEL t and ordered responses.
case first=c second=g
rvariate r
dependent y
fit cons x
dependent n
model b
fit cons x
model t
rvariate r3
fit cons x
model u
yvariate yo
ordered y
fit x
c DEPENDENT with ordered responses and with two responses.
case c
rvariate r
dependent y
fit x
ordered n
yvariate y
model b
fit cons x
dependent n
c Equal scales with two ordered responses; three ordered responses.
yvariate yo
ordered y
eqscale y
fit x
eqscale n
model t
rvariate r3
fit x
lfit x
c Ordered models of counts or of linear responses.
model u
family p
fit x
family g
lfit x
family b
c Cut points with the complementary log-log link.
link c
fit x
lfit x
link l
c Endpoints with DEPENDENT and with two case variables.
model u
ordered n
yvariate y
rvariate r
dependent y
endpoints l
fit cons x
dependent n
case first=c second=g
fit cons x
display estimates
c Without random effects the case variables and DEPENDENT change nothing.
endpoints n
model b
dependent y
lfit cons x
stop
