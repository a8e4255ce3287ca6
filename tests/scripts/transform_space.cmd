c x holds 44 values: 4 observations leave room for 10 columns.
data a b
read
1 1
2 1
1 2
2 2
factor a fa
factor b fb
c 4 more columns do not fit after 7, 2 more after 8 fit exactly.
transform ab fa * fb
transform c a + b
transform cb c * fb
transform d a * b
look fa fb cb
display limits
stop
