output fit_scale_at_zero.lis
c A maximum on the bound of a scale. With a column used as an offset that
c does not suit the counts the likelihood is greatest with no random
c effect: steps past zero turn the effect's sign (the likelihood is even in
c the scale), the fit reaches the scale's bound as an interior maximum,
c and says that the maximum lies on it.
data case y x cnt z r g o
read fit_table.panel.dat
yvariate cnt
case case
family p
offset o
mass 12
fit cons x
display estimates
stop
