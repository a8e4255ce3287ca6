output fit_trace.lis
trace fit_trace.trc
c The trace file of a FIT: the passes of adaptive quadrature until the
c cases settle, then the kernel's lines at the start of the first iteration
c and at every trial point; here the fit stops after three iterations.
data case y x cnt z r g o
read fit_table.panel.dat
yvariate y
case case
mass 6
quadrature a
maxit 3
fit cons x
display estimates
c One pass per iteration (b): the trace shows the first pass of each run.
quadrature b
maxit 2
fit cons x
stop
