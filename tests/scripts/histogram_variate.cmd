output histogram_variate.lis
histogram v
c The values 1 to 100 in the default 11 classes of width 10.
data v
read histogram_variate.dat
histogram v
histogram v 2.5
histogram v 12
histogram v 1
histogram
histogram w
c The values 0 and 10 in two classes take the second attempt.
data a
read
0
10
histogram a 2
c Nine classes leave the largest value beyond the ninth; eight fit.
data b
read
-28.16
-28.47
2.48
26.35
histogram b 9
c A class search that comes down to one class ends with a warning.
data c
read
-13.2
-21.84
histogram c 2
histogram c 3
c A lower bound of -7 in classes of 8 takes the origin down to -8.
data d
read
-7
15
histogram d 4
c Small and large mid-points are printed scaled.
data e
read
0.001
0.002
0.003
0.004
0.005
0.006
0.007
0.008
0.009
0.010
0.011
histogram e
data f
read
0
10000
20000
histogram f 3
c Values that are all equal, or closer than 1e-6 per class.
data g
read
5
5
histogram g
data h
read
0
0.000005
histogram h
histogram h 2
stop
