output settings_report.lis
c The settings as every run starts with them.
display settings
c A linear response shows its start sigma, and its link is the identity
c whatever LINK says.
family g
link p
display s
c Two responses without correlation: no start correlation.
model bivariate
family first=p second=o
correlated no
display settings
stop
