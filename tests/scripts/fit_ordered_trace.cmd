output fit_ordered_trace.lis
trace fit_ordered_trace.trc
c The trace of an ordered FIT: the initial homogeneous fit lists its
c coefficients and cut points (and the scale it carries along, which it
c does not fit), the random-effects fit ends with the scale. Two
c iterations of each.
data case y x1 x2
read fit_ordered.panel.dat
yvariate y
case case
ordered yes
mass 6
maxit 2
fit x1 x2
stop
