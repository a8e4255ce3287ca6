c x holds 20 values: with 4 observations there is room for 4 columns.
data a
read
1
2
2
1
factor a fa
factor a fb 1.5
transform t a + 1
look a fa
stop
