output lfit_families.lis
c Counts: the log-likelihood includes -log(y!) from its first row.
data y x g
read
3 0.5 1
0 1.5 1
2 2.0 2
1 -1.0 2
5 0.3 3
0 0.7 3
4 3.0 1
2 1.0 2
1 -0.4 3
6 0.9 1
factor g gf
yvariate y
family p
lfit cons x gf
display estimates
display model
c A linear response takes one step; its sigma row closes the estimates.
family g
lfit cons x gf
display estimates
display model
stop
