output fit_step_failure.lis
c A search that finds no step. A column used as an offset that does not
c suit the counts drives the scale almost to zero in the first step; from
c there every trial of the search would make the scale negative, so none is
c evaluated, and the halving ends below the smallest step. The estimates
c are then not reported.
data case y x cnt z r g o
read fit_table.panel.dat
yvariate cnt
case case
family p
offset o
mass 12
fit cons x
display estimates
stop
