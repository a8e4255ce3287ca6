c Room for four variables: the second factor finds the table full, which
c ends the run.
data a b
read
1 2
2 2
2 3
factor a fa
factor b fb
display variables
stop
