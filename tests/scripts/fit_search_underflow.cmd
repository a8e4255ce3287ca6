output fit_search_underflow.lis
c The first steps of these fits take a residual standard deviation so far
c down that the case likelihoods underflow in double precision. Such a
c trial point is a step that went too far: the search halves the step as
c for a fall in the likelihood, and the fit goes on. The fits find what
c the extended-range arithmetic finds.
data case y x
read fit_search_underflow.panel.dat
yvariate y
case case
family g
fit cons x
display estimates
arithmetic accurate
fit cons x
display estimates
arithmetic fast
c Two linear responses with correlated random intercepts.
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
