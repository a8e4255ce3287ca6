output fit_adaptive_failure.lis
c Adaptive quadrature meets a case whose likelihood leaves the range of
c double precision: two short cases, then one of 1500 observations, whose
c single-case evaluation fails in double precision. The fit goes on in the
c extended-range arithmetic, saying so once, whichever process evaluated
c the case; its maximum has the scale at zero. The data come from
c   awk 'BEGIN{s=7; for(c=1;c<=3;c++){n=(c<3)?12:1500; for(i=1;i<=n;i++){
c     s=(s*69069+1)%4294967296; x=(s/4294967296)*4-2; s=(s*69069+1)%4294967296;
c     y=(s/4294967296<1/(1+exp(-x)))?1:0; printf "%d %d %.2f\n",c,y,x}}}'
data case y x
read fit_adaptive_failure.dat
yvariate y
case case
mass 8
quadrature a
fit cons x
stop
