output fit_three_level.lis
trace fit_three_level.trc
c Three-level models: observations in level-2 cases (l2) in level-3 cases
c (l3), a random intercept at each level with scales scale2 and scale3.
c The trace file shows the kernel's lines of the first fit, which stops
c after two iterations.
data l3 l2 y x cnt z
read fit_three_level.nested.dat
yvariate y
case first=l2 second=l3
mass first=8 second=8
convergence 0.0001
maxit 2
fit cons x
trace off
maxit 30
fit cons x
display estimates
display model
c Counts with adaptive quadrature, which moves the level-3 points only.
yvariate cnt
family p
quadrature a
fit cons x
display estimates
c A linear response, in the extended-range arithmetic, with more points.
yvariate z
family g
quadrature g
mass first=16 second=16
arithmetic accurate
fit cons x
display estimates
display model
stop
