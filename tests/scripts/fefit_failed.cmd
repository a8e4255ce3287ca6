output fefit_failed.lis
trace fefit_failed.trc
c Every case has one observation: no dummy, nothing to fit.
data case x y
read
1 0.5 1.2
2 1.5 2.0
3 2.5 2.9
4 3.5 4.4
yvariate y
case case
fefit x
display estimates
display model
stop
