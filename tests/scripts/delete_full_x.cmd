c x holds 26 values and 7 observations of three columns take 21 of them:
c there is no room for a fourth column, and the columns still move.
data a b
read
1 10
2 20
3 30
1 40
2 50
3 60
1 70
delete a
look b
factor b fb
delete cons
factor b fb 35
transform t b / 10
look b t
display variables
display limits
stop
