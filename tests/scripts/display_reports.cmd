output display_reports.lis
display
display x
display variables
display limits
data id school y r off1 off2 Weight
read
1 1 0 1 0.5 1 2
2 1 1 1 0.5 1 3
3 2 1 1 0.5 1 3
display v
yvariate y
rvariate r
case id
offset off1
display variables
case first=id second=school
offset first=off1 second=off2
display VARIABLES
display lim
stop
