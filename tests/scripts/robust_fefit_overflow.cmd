output robust_fefit_overflow.lis
c Finite data whose squared residuals overflow: FEFIT reports the failure
c rather than an infinite sigma, and the model is invalid.
data k y x1 x2
read
1 -0.0265 0 2
1 0.542 -1e200 1
1 0.224 1 1
2 0.3 0 1
2 0.7 0 3
yvariate y
case k
family g
offset x1
fefit x2
display estimates
stop
