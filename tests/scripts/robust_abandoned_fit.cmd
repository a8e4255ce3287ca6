output robust_abandoned_fit.lis
c A failed FEFIT leaves the model invalid. A FIT abandoned afterwards, for
c a response that is not binary, must not make it valid again: there are no
c estimates to show.
data k y x
read
1 1.97 1
2 0.5 2
3 1.5 4
yvariate y
case k
family g
fefit x
family b
fit x
display estimates
display model
c A fit that succeeds makes the model valid again.
family g
lfit cons x
display estimates
stop
