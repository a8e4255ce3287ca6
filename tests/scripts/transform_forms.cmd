c Every form of TRANSFORM on a small data set, with LOOK of the results.
data a b g
read
-1   4   1
 0   0.5 2
 2   8   1
 0.5 2   3
transform ea exp a
transform lb log b
transform a2 a ^ 2
transform a3 a ^ 3
transform a0 a ^ 0
transform rb b ^ 0.5
transform ib b ^ -1
look a b ea lb a2 a3
look a0 rb ib
transform s a + b
transform d a - b
transform p a * b
transform q a / b
transform s1 a + 1.5
transform d1 a - -2
transform p1 a * 1e2
transform q1 a / 4
look s d p q s1 d1
look p1 q1
factor g fg
factor b fb 1
transform bg b * fg
transform gb fg * b
transform gf fg * fb
look g fg b fb
look bg gb gf
display variables
stop
