output lfit_checks.lis
c The checks of the fit list and of the settings, before any fit.
data y x c o averyveryverylongname1
read
1 0.5 1 0 1
0 1.5 1 0 2
1 2.0 2 0 3
0 -1.0 2 0 4
lfit cons x
yvariate y
fit cons x
lfit
lfit +x
lfit cons -x
lfit .5
lfit cons averyveryverylongnam
lfit cons x y
lfit cons x x
case c
lfit cons c
c Settings: links other than the logit belong to binary responses, the
c endpoints to the families that have them.
family p
link p
lfit cons x
link l
family b
endpoints r
family p
lfit cons x
family b
endpoints n
eqscale y
lfit cons x
eqscale n
c Clashes of names are warnings only.
rvariate y
lfit cons x
yvariate c
fit cons
c An offset is no covariate.
yvariate y
offset o
lfit cons o
stop
