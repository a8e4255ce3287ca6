output data_read_inline.lis
c Inline data: values beyond an observation are dropped, an observation
c runs over lines, blank lines are skipped; the data end at a command.
data a b c
read
1 2 3 99 99
4 5

6
7 8 &
9
display variables
c An open observation at the end is dropped.
data p q
read
1 2
3
display limits
c No complete observation is an error, and the line that ended the data
c still runs as a command.
data r s
read
5
display variables
c A non-numeric token is reported; the lines after it are read as commands.
read
1 2
 y 2
3 4
display variables
read
1.5E3 2
read
 1 2                                                                                                                              3
read
 1 2                                                                                                                                        9
read
-1 .5
1e400 2
read
1e-3 +2
-0 1.5d2
display variables
stop
