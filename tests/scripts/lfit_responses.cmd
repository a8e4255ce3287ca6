output lfit_responses.lis
c Responses a family cannot have end the fit, and so does a model with
c nothing to estimate or more parameters than the run allows.
data y x k yh yc
read
1 0.5 1 1.5 1
0 1.5 2 0.5 1
2 2.0 3 2.5 1
0 -1.0 4 0.5 1
1 0.3 5 1.5 1
yvariate y
lfit cons x
family p
lfit cons x
yvariate yh
lfit cons x
c Ordered responses must be categories 1..ncat; only 0/1 data are taken
c as categories 1/2, so a 0 among 0, 1, 2 is refused.
yvariate y
family o
case k
lfit cons x
lfit x
c All responses in one category leave nothing to estimate.
yvariate yc
lfit cons
c A linear response needs residual degrees of freedom.
data y x1 x2
read
1.0 1 4
2.5 2 3
2.0 3 7
yvariate y
family g
lfit cons x1 x2
c More parameters than PAR allows (par=4 for this run).
data y x1 x2 g
read
1 1 4 1
0 2 3 2
1 3 7 3
0 4 1 3
1 5 2 2
factor g gf
yvariate y
lfit cons x1 gf
stop
