output lfit_extremes.lis
c Completely separated binary data: the estimates grow without bound while
c the fitted probabilities round to 0 and 1, and the log-likelihood stays
c finite on its way to 0.
data y x
read
0 -3
0 -2
0 -1.5
1 1
1 2
1 3.5
yvariate y
lfit cons x
link p
lfit cons x
link c
lfit cons x
c MAXIMUM bounds the iterations.
link l
maximum 3
lfit cons x
display estimates
stop
