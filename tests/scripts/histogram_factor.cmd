output histogram_factor.lis
c Factors of 25, 12 and 60 levels are drawn combined; a factor of two levels
c with 40 and 20 observations has bars in units of 3.
data a b c d e
read histogram_factor.dat
factor a fa
factor b fb
factor c fc
factor d fd
factor e fe
histogram fa
histogram fb
histogram fe
histogram fc
c A number of classes is refused for a factor, and the chart follows.
histogram fd 4
histogram fd x
stop
