output fit_endpoints.lis
c Endpoints: probability masses at 0 and at 1 mixed with the random-effects
c likelihood of each case. An endpoint that reaches zero is fixed there
c ("fixed" in the table and in DISPLAY ESTIMATES); a positive score frees
c it again.
data case y x
read fit_endpoints.panel.dat
yvariate y
case case
mass 12
convergence 0.001
endpoints right 0.1
fit cons x
display estimates
endpoints both 0.05 0.1
fit cons x
display estimates
display model
c The left endpoint alone, with adaptive quadrature.
quadrature a
endpoints left 0.1
fit cons x
display estimates
stop
