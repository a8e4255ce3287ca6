output lfit_terse.lis
c In a terse run the screen shows the iteration tables; the listing and
c the driver's messages go to the output file.
data y x k
read
1 0.5 1
0 1.5 1
1 2.0 2
0 -1.0 2
1 0.3 3
0 0.7 3
yvariate y
lfit cons x
display estimates
yvariate k
lfit cons x
stop
