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
c Cases of a thousand observations: their likelihoods come close to the
c end of the range of double precision; the fit finds what the
c extended-range arithmetic finds. Twelve fixed points are too few for
c such long cases, and the fit says so.
data case y x
read fit_failures.long.dat
yvariate y
case case
mass 8
fit cons x
arithmetic accurate
fit cons x
display estimates
c All of them in one case: its likelihood leaves the range of double
c precision at the start values, and the fit goes on in the extended-range
c arithmetic. Its outer-product information, centred on the mean score of
c the one case, is zero: the observed information leads, to the maximum at
c a zero scale (one case tells nothing of the spread of the cases).
arithmetic fast
transform one x ^ 0
case one
fit cons x
stop
