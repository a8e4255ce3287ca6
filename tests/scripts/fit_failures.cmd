output fit_failures.lis
c How fits end when they cannot go on. A start at the stationary point of
c a zero scale gives no direction that raises the likelihood: the search
c halves its step below the smallest one.
data case y x cnt z r g o
read fit_table.panel.dat
yvariate y
case case
mass 12
scale 0
fit cons x
scale 1
c With one iteration allowed, its row and a warning; the estimates are
c the start values.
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
