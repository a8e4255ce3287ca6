output data_capacity.lis
c With dat=20 and two variables there are rows for 6 observations, of
c which at most 5 are accepted.
data a b
read data_capacity.five.dat
display limits
data a b
read data_capacity.six.dat
read
1 2
3 4
5 6
7 8
9 10
11 12
display variables
c Twenty variables leave no row at all.
data v1 v2 v3 v4 v5 v6 v7 v8 v9 v10 v11 v12 v13 v14 v15 v16 v17 v18 v19 v20
read data_capacity.five.dat
read
c Inline data that end with the input.
data a b
read
1 2
3 4
