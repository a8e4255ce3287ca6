output fit_dependent.lis
c DEPENDENT models: two kinds of observation (r = 1, 2) share one random
c intercept per case, which the scale scale1 loads on kind 1 and scale2 on
c kind 2. Each kind has its own constant and slope columns.
data case r y z d1 x1 d2 x2
read fit_dependent.kinds.dat
yvariate y
rvariate r
case case
dependent y
constant first=d1 second=d2
mass 16
convergence 0.0001
fit d1 x1 d2 x2
display estimates
display model
c A linear response, with adaptive quadrature; the trace file shows the
c kernel's lines of the first iterations.
yvariate z
family g
quadrature a
trace fit_dependent.trc
maxit 2
fit d1 x1 d2 x2
trace off
maxit 30
fit d1 x1 d2 x2
display estimates
c The binary model again in the extended-range arithmetic.
yvariate y
family b
quadrature g
arithmetic accurate
fit d1 x1 d2 x2
display estimates
stop
