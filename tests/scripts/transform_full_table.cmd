c Room for four variables: the second transformation finds the table full,
c which ends the run.
data a b
read
1 2
2 4
transform c a + b
transform d a * b
display variables
stop
