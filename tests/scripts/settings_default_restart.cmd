output settings_default_restart.lis
data y x
read
1 2
0 3
1 5
yvariate y
case x
model b
family first=p second=g
mass first=16 second=20
maximum 60
approx 9
arithmetic a
quadrature c
alpha 0.5
tolerance 0.001
convergence 0.0001
endpoints l 0.3
scale first=2 second=3
sigma second=4
rho 0.25
dependent y
display settings
c RESTART puts back the start values only: scales (0.5 for a count
c response), sigmas and correlations.
restart
display settings
c DEFAULT puts back every setting and forgets the data, but keeps the names.
default
display settings
yvariate y
data y x
read
1 2
0 3
c The response and the case variable are known again by their kept names.
display variables
stop
