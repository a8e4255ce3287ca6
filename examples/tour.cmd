c A first tour of Tovik: the listing goes to tour.lis as well as the screen.
output tour.lis
help
c Settings commands take one argument; a bad one is reported and ignored.
convergence 0.00001
alpha -1
stop
