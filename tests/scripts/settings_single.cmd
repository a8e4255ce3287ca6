output settings_single.lis
c MAXIMUM: at least one iteration; a refused value keeps the old one.
maximum 40
maximum 0
maximum -5
maximum many
maximum
c APPROX: never above MAXIMUM when it is given, but a later MAXIMUM may go
c below it.
approx 41
approx 30
maximum 20
approx
c ARITHMETIC and QUADRATURE: the first letter counts.
arithmetic accurate
arithmetic exact
arithmetic
quadrature adaptive
quadrature b
quadrature h
quadrature
display settings
stop
