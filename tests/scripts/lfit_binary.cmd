output lfit_binary.lis
c A binary response with a covariate and a factor of three levels: the
c factor loses its first level to the constant, the copy of x is aliased
c by the fit, and each link has its own iteration table.
data y x g xcopy
read
1 0.5 1 0.5
0 1.5 1 1.5
1 2.0 2 2.0
0 -1.0 2 -1.0
1 0.3 3 0.3
0 0.7 3 0.7
1 3.0 1 3.0
1 1.0 2 1.0
0 -0.4 3 -0.4
1 0.9 1 0.9
0 0.2 2 0.2
1 1.7 3 1.7
factor g gf
yvariate y
lfit cons x gf xcopy
display estimates
display model
link p
lfit cons x gf xcopy
display estimates
link c
lfit cons x gf xcopy
display estimates
c The constant named last is moved to the front; without a constant the
c first factor keeps every level.
link l
lfit gf x cons
display estimates
lfit gf x
display estimates
stop
