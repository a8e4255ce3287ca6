output fit_table.lis
c The iteration table of FIT: the first iterations (five by default) use
c the outer-product information and carry a star; the last row is the
c converged point.
data case y x cnt z r g o
read fit_table.panel.dat
yvariate y
case case
mass 12
convergence 0.001
fit cons x
c Every iteration with the observed information.
approx 0
fit cons x
c Adaptive quadrature, one pass per iteration (b) and repeated passes at
c the first iteration only (c).
approx 2
quadrature b
fit cons x
quadrature c
fit cons x
c Outer-product information throughout: the tolerance is the square root
c of the criterion.
quadrature g
der1 yes
fit cons x
der1 no
c Counts and a linear response.
yvariate cnt
family p
fit cons x
yvariate z
family g
fit cons x
display estimates
stop
