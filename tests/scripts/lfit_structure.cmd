output lfit_structure.lis
c The response index of a multivariate model comes from the R-variate.
data y x r r2 k o
read
1 0.5 1 1 1 0.1
0 1.5 2 2 1 0.2
1 2.0 1 1 2 0.3
0 -1.0 2 2 2 0.4
1 0.3 1 1 3 0.5
0 0.7 3 2 3 0.6
yvariate y
model b
lfit cons x
rvariate r
lfit cons x
model t
rvariate r2
lfit cons x
model u
c EQSCALE needs correlated random effects.
model b
eqscale y
correlation n
lfit cons x
eqscale n
correlation y
model u
c A name that is no longer a variable stops the fit: the R-variate of a
c DEPENDENT model, an offset, a level-3 case variable.
dependent y
rvariate x
delete x
lfit cons
dependent n
offset o
case k
delete o
lfit cons
data y x k j
read
1 0.5 1 1
0 1.5 1 1
1 2.0 2 1
0 -1.0 2 2
1 0.3 3 2
0 0.7 3 2
yvariate y
case first=k second=j
delete j
fit cons x
stop
