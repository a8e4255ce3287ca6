output lfit_cases.lis
c FIT takes its start values from the homogeneous fit, then builds the case
c structure: the cases must come in ascending order of their codes, and a
c random-effects model needs cases of more than one observation.
data y x k
read
1 0.5 1
0 1.5 2
1 2.0 3
0 -1.0 4
yvariate y
case k
fit cons x
data y x k
read
1 0.5 2
0 1.5 2
1 2.0 1
0 -1.0 1
yvariate y
case k
fit cons x
c LFIT needs no case variable and builds no case structure.
lfit cons x
stop
