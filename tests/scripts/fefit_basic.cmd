output fefit_basic.lis
trace fefit_basic.trc
c FEFIT fits a dummy for every case of two or more observations besides the
c covariates: case 4 has one observation and no dummy. The dummies are
c listed on the trace file.
data k y x1 x2 w
read fefit_basic.dat
yvariate y
case k
family g
fefit x1 x2
display estimates
display model
c The constant and w, constant within every case, are spanned by the
c dummies: they are reported aliased and the rest is fitted as before.
fefit cons x1 w x2
display estimates
c Cases of one observation only: there are no dummies to fit.
data k y x1
read
1 1.0 0.5
2 2.0 0.1
3 0.5 0.7
yvariate y
case k
family g
fefit x1
c No residual degrees of freedom: 6 observations, 3 cases, 2 covariates.
data k y x1 x2
read
1 1.0 0.5 1
1 2.0 0.1 2
2 0.5 0.7 0
2 1.5 0.2 1
3 0.3 0.9 3
3 0.8 0.4 5
yvariate y
case k
family g
fefit x1 x2
stop
