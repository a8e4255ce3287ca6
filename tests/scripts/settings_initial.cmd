output settings_initial.lis
c INITIAL and CUTPOINTS: a token that is no number is reported, counts as 0,
c and the reading goes on.
initial 0.5 x 2
initial
cutpoints -1 0 1e0 2..5 &
 1,5 3
c NVAR: two labels only; a negative count is refused.
nvar 3
nvar second=-1
nvar first=2 second=x
nvar third=4
nvar
stop
