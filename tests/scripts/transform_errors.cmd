transform n a + b
data a b big tiny y r c1 c2
read
-1   4   800   -800   0 1 1 1
 0   0.5 1      1     1 2 1 2
 2   8   1e300  1e-300 0 1 2 3
factor b fb
yvariate y
rvariate r
model bivariate
case first=c1 second=c2
transform
transform 1x a + b
transform exp a
transform b a + 1
transform n
transform n exp
transform n exp zz
transform n log fb
transform n exp big
transform n exp tiny
transform n log a
transform n zz + a
transform n a
transform n a ** b
transform n a +
transform n fb ^ 2
transform n a ^ b
transform n a ^ 0.5
transform n big ^ 2
transform n b ^ -400
transform n a ^ -1
transform n fb + a
transform n a - fb
transform n fb * 2
transform n a * q
transform n a / 0
transform n b / a
transform n big * big
transform n big / tiny
transform n y + 1
transform n exp r
transform n a * c1
transform n c2 * fb
display variables
stop
