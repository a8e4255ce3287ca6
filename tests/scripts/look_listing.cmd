output look_listing.lis
c Every kind of field: factor levels, the codes of the case, response and
c response-index variables (nearest integer, asterisks beyond six places),
c zero of either sign as 0.0, and G11.4 values.
data pid visit resp r grp w
read look_listing.dat
factor grp g
case first=visit second=pid
yvariate resp
rvariate r
look pid visit resp r g w 1 12
c With one case variable the second case name is no longer a code.
case pid
look visit pid w 1 3
c Without markers at most 50 lines; markers further apart are cut to 50.
look g w
look w 5 60
look g grp 55 60
stop
