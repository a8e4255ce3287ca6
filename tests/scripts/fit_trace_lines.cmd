output fit_trace_lines.lis
trace fit_trace_lines.trc
c The kernel's trace lines during a FIT: one block at the start of the
c first iteration, one at every trial point of a step search ("step = "
c when the trial step is not 1), and one at the converged estimates. The
c endpoint parameters show their values only; the gradient norm leaves
c them out.
data case y x
read fit_endpoints.panel.dat
yvariate y
case case
mass 12
convergence 0.01
endpoints both 0.05 0.1
fit cons x
c Observed information from the start: it cannot be inverted at the start
c values, so the first iteration is evaluated again with the outer-product
c information (two blocks for iteration 1). In iteration 3 the full step
c lowers the log-likelihood and the step is halved: two blocks.
data case y x cnt z r g o
read fit_table.panel.dat
yvariate y
case case
link p
mass 12
approx 0
convergence 0.01
endpoints right 0.1
fit cons x
c One mass point: the kernel writes no trace lines.
mass 1
fit cons x
c A linear response: its sigma_e line comes between the coefficients and
c the scale; the trials of steps 1 to 0.25 in iteration 2 would make the
c scale negative and are not evaluated. Adaptive points found once, in one
c pass (d): a single block of the pass before the first iteration.
endpoints none
link l
family g
yvariate z
mass 12
approx 5
quadrature d
maxit 3
fit cons x
c The extended-range kernel writes the same lines as the double one.
family b
yvariate y
quadrature g
maxit 2
arithmetic accurate
fit cons x
arithmetic fast
fit cons x
stop
