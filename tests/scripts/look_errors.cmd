output look_errors.lis
look x
data x y
read
1 2.5
2 -0
3 1e-5
4 123456
look
look 1 2
look x 1
look x 5 4
look x 0 4
look x 2 -1
look x 2 4x
look x 2 99999999999
look x 2 5
look x 2 0
look x 3 2
c Unknown names are skipped with a warning (a long one on three lines); a
c seventh name ends the list, and the listing takes its default range.
look x nosuch y 2 3
look x abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz01234 4 4
look x y x y x y nosuch 1 2
look nosuch 1 2
stop
