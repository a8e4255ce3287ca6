output fit_failures.lis
c How fits end when they cannot go on. With one iteration allowed, its row
c and a warning; the estimates are the start values.
data case y x cnt z r g o
read fit_table.panel.dat
yvariate y
case case
mass 12
maxit 1
fit cons x
display estimates
maxit 100
c Cases of a thousand observations: their likelihoods leave the range of
c double precision, and the extended-range arithmetic takes over.
data case y x
read fit_failures.long.dat
yvariate y
case case
mass 8
fit cons x
arithmetic accurate
fit cons x
display estimates
stop
