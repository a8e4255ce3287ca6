output fit_multivariate.lis
c Bivariate models: each row belongs to response r = 1 or 2, which has its
c own constant (d1, d2) and slope (x1, x2) columns and its own random
c intercept; the intercepts are correlated unless CORRELATED n. w holds a
c continuous response for r = 1 and a binary one for r = 2, z continuous
c responses for both. The trace file shows the kernel's lines of the first
c fit, which stops after two iterations.
data case r z y w d1 x1 d2 x2
read fit_multivariate.biv.dat
yvariate w
rvariate r
case case
model b
family first=g second=b
link second=p
nvar 2
mass first=12 second=12
convergence 0.0001
trace fit_multivariate.trc
maxit 2
fit d1 x1 d2 x2
trace off
maxit 30
fit d1 x1 d2 x2
display estimates
c The same model in the extended-range arithmetic.
arithmetic accurate
fit d1 x1 d2 x2
display estimates
arithmetic fast
c Independent random effects.
correlated n
fit d1 x1 d2 x2
display estimates
c Continuous responses, the two intercepts correlated with one common
c scale, by adaptive quadrature; then with a scale each.
correlated y
yvariate z
family first=g second=g
link first=l second=l
eqscale y
quadrature a
fit d1 x1 d2 x2
display estimates
eqscale n
fit d1 x1 d2 x2
display estimates
c Trivariate: three continuous responses with correlated intercepts.
data case r z y d1 x1 d2 x2 d3 x3
read fit_multivariate.tri.dat
yvariate z
rvariate r
case case
model t
family first=g second=g third=g
nvar first=2 second=2
mass first=8 second=8 third=8
quadrature a
convergence 0.0001
fit d1 x1 d2 x2 d3 x3
display estimates
stop
