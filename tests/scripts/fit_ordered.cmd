output fit_ordered.lis
c Ordered responses (three categories) without and with a random
c intercept. LFIT fits the cut points and coefficients alone; FIT runs an
c initial homogeneous fit, then the random-effects fit.
data case y x1 x2
read fit_ordered.panel.dat
yvariate y
case case
ordered yes
convergence 0.00000001
lfit x1 x2
display estimates
link p
lfit x1 x2
display estimates
c The random-effects fit, logit link.
link l
mass 12
fit x1 x2
display estimates
display model
c The same fit in the extended-range arithmetic.
arithmetic accurate
fit x1 x2
display estimates
c Probit link, adaptive quadrature.
arithmetic fast
link p
quadrature a
mass 8
fit x1 x2
display estimates
stop
