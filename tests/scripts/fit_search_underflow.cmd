output fit_search_underflow.lis
c From these start values (a unit scale, and the residual standard
c deviation of the homogeneous fit) the first step takes the residual
c standard deviation so far down that the case likelihoods underflow in
c double precision. Such a trial point is evaluated in the extended-range
c arithmetic: its likelihood has fallen, so the search halves the step as
c for any fall, and the fit goes on in double precision. The fits find
c what the extended-range arithmetic finds.
data case y x
read fit_search_underflow.panel.dat
yvariate y
case case
family g
scale 1
sigma 1.4981
fit cons x
display estimates
arithmetic accurate
fit cons x
display estimates
arithmetic fast
c Two linear responses with correlated random intercepts, from the scales
c and residual standard deviations that the homogeneous fit's residuals
c give.
data case r z d1 x1 d2 x2
read fit_search_underflow.biv.dat
yvariate z
rvariate r
case case
model b
family first=g second=g
nvar 2
fit d1 x1 d2 x2
display estimates
arithmetic accurate
fit d1 x1 d2 x2
display estimates
stop
