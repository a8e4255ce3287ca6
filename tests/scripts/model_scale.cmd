output model_scale.lis
c MODEL: u, b or t; a refused letter keeps the model of the last one taken.
model x
model
model trivariate
family first=g second=g third=g
c SCALE: a plain value sets the first response's only.
scale 0.5 1.2
scale first=0.5 third=2
scale first =0.7 second= 0.8 third = 0.9
c A refused value leaves the scale as it was.
scale second=-1
c SIGMA: the values before a faulty one stay.
sigma first=2 second 3 third=x
sigma -1
c RHO: correlations lie in [-1, 1].
rho first=1.5
rho first=0.5 second=-0.25 third=-1
rho second=-1.01
rho 1 2
model q
display settings
model u
display settings
c SCALE without a value writes nothing.
scale
stop
