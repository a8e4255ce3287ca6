c A closed screen: told on standard error, exit status 1; the output
c file takes no number of the standard streams.
output frame_screen_closed.lis
alpha 0.7
help
stop
