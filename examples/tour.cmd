c A first tour of Tovik: the listing goes to tour.lis as well as the screen.
output tour.lis
help
c Settings commands take one argument; a bad one is reported and ignored.
convergence 0.00001
alpha -1
c A data set: DATA names the variables and READ fills them, putting the
c constant cons first. Data may follow READ in the script; they end at the
c next command.
data a b
read
1 2
3 4
display variables
c Or READ takes them from a file (values separated by blanks, commas or line
c ends); a new DATA starts a new analysis.
data pupil school pass age girl
read pupils.dat
display variables
c How much of the capacities the data use.
display limits
c A homogeneous logistic regression of pass on age and girl, by iteratively
c reweighted least squares, then the estimates and the model it fitted.
yvariate pass
lfit cons age girl
display estimates
display model
c A binary random-intercept model: wheezing of 300 children seen 4 to 8
c times (examples/panel.dat, made by examples/make_panel.R). FIT starts from
c the homogeneous fit and integrates each child's effect by 16-point
c adaptive quadrature; the scale is the standard deviation of the effects.
data child age girl wheeze
read panel.dat
yvariate wheeze
case child
quadrature adaptive
mass 16
fit cons age girl
display estimates
display model
c A random-intercept model: reaction times of 18 subjects over 10 days of
c sleep deprivation (the sleepstudy data of R's lme4 package). The linear
c family has a residual sigma besides the scale of the subjects' effects.
data subject days reaction
read sleep.dat
yvariate reaction
case subject
family g
mass 24
quadrature adaptive
fit cons days
display estimates
c Back to the pupils for the settings of a model: the response, the case
c variable and the settings of the fit.
data pupil school pass age girl
read pupils.dat
yvariate pass
case pupil
link probit
mass 16
quadrature adaptive
endpoints left 0.05
c A setting for more than one response is labelled first, second or third;
c a plain value is the first response's. A refused value changes nothing.
model bivariate
family first=binomial second=poisson
scale first=0.5 second=-1
mass second=7
display settings
c RESTART puts back the start values of scales, sigmas and correlations;
c DEFAULT every setting (and the data then count as not read).
restart
default
c FEFIT: a linear model with a fixed effect for every case of two or more
c observations (here the schools), estimated through a sparse solver. A
c covariate that the case effects span, such as the constant, is reported
c aliased. The case effects are listed on the trace file.
data pupil school pass age girl
read pupils.dat
trace tour.trace
yvariate age
case school
family g
fefit cons girl pass
display estimates
stop
