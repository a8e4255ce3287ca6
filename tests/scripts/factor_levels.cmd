data a b
read
3 10
1 20
3 5
2 15
2.5 -4
1 10
factor a fa
factor b fb 10 20
factor b gb 0
look a fa b fb gb
transform fab fa * fb
look fab
display variables
stop
