output lfit_few_observations.lis
c Fewer observations than a run may have processes: a Poisson model of
c three counts, whose log(y!) terms enter the log-likelihood once.
data y x
read
2 0.5
5 1.5
3 -1.0
yvariate y
family p
lfit cons x
display estimates
stop
