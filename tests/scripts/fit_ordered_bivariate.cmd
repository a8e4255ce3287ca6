output fit_ordered_bivariate.lis
c Two ordered responses (three and four categories) with their own
c coefficients, cut points and links (logit, probit). LFIT fits them
c without random effects; FIT with correlated random effects, then with
c independent ones. The information is always the outer-product one.
data case r y a1 b1 a2 b2
read fit_ordered.biv.dat
yvariate y
rvariate r
case case
model b
family first=o second=o
link first=l second=p
mass first=8 second=8
convergence 0.000001
lfit a1 b1 a2 b2
display estimates
correlated yes
fit a1 b1 a2 b2
display estimates
display model
correlated no
fit a1 b1 a2 b2
display estimates
c The correlated fit in the extended-range arithmetic.
correlated yes
arithmetic accurate
fit a1 b1 a2 b2
display estimates
stop
