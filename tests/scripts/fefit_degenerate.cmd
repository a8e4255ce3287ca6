output fefit_degenerate.lis
c A response that the fixed effects reproduce exactly: the constant as
c response with one case of all observations, then a response exact in x
c within each case (y = 2x + 0.2 and 2x - 0.3). No residual variation is
c left to estimate the standard errors from, and the model is invalid.
data case x y w
read
1 0.5 1.2 1.3
1 1.5 3.2 3.0
1 2.5 5.2 5.4
2 3.5 6.7 6.6
2 0.5 0.7 0.9
2 1.0 1.7 1.5
yvariate cons
case cons
fefit x
display estimates
yvariate y
case case
fefit x
display estimates
c A response near that one is fitted.
yvariate w
fefit x
display estimates
stop
