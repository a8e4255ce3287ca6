output model_variables.lis
c The names of the model must be variables of the data.
yvariate y
case pupil
data y r pupil school z third_var
c Before READ the declared names are known to YVARIATE and RVARIATE only.
yvariate y
rvariate w
case pupil
read
1 1 1 1 0.5 7
0 2 1 1 0.1 8
1 1 2 1 0.2 9
1 2 3 2 0.3 1
rvariate r
yvariate q
yvariate
c Two case variables make a three-level model.
case first=pupil second=school
display variables
display settings
c A plain name ends the list; a name that is no variable is still kept.
case pupil school
case kid
case
case first = school
c OFFSET and CONSTANT: a labelled name marks its own response.
offset second=z
offset third_var
offset first=x1
constant first=cons second=zz
display variables
display settings
stop
