output reports_after_fit.lis
c DISPLAY MODEL and DISPLAY ESTIMATES of a binary LFIT with a factor.
data y x gv
read reports_after_fit.dat
factor gv g
yvariate y
convergence 1.0e-10
lfit cons x g
display model
display estimates
c The data and the settings change after the fit: the estimates shown are
c still those of the fit, row for row.
endpoints b
ordered y
family g
delete x
factor gv h
display estimates
stop
