# Sourced by run_script.sh for the runs under mpirun and of the sanitizer
# build (TOVIK_MASK_MORE): what several processes, or the scalar functions of
# an unoptimised build, may list differently from one process of the
# optimised build.
# - The step length of an optimiser row whose gradient norm is below 1e-8:
#   at the optimum the log-likelihood of a trial step ties with the last one
#   to the rounding of the sums, which the processes add in another order,
#   so whether the step was halved there is a toss-up.
# - The last two of the six digits of a gradient norm below 1e-4 in an
#   optimiser row: near the optimum the score is a sum of terms that cancel,
#   and its rounding shows there. The last two digits of every gradient norm
#   and orthogonality criterion: a fit that passes near a singular
#   information (a long case in the extended range, a scale on its way to
#   zero) carries the rounding of the sums on to the fifth digit of its
#   later rows.
# - A trace value that is zero to the rounding: an endpoint parameter that a
#   step takes to its bound is 0 with one process and may be a few units
#   of 1e-17 either side of it with several.
# - The warning of a three-level model with adaptive quadrature names the
#   processes when there are several.
# - mpirun's own notices on standard error (a block between two lines of
#   dashes) after a run that ends with a non-zero exit status.
# Every other figure of the tables, the estimates, their errors and the
# log-likelihoods are compared as printed.
mask_more() {
  sed -E -e '/^-{20,}$/,/^-{20,}$/d' \
         -e 's#^( +[0-9]+\*? +-?[0-9.]+ +)[01]\.[0-9]{4}( +<below 1e-8>)#\1<step>\2#' \
         -e 's#^( +[0-9]+\*? +-?[0-9.]+ +[01]\.[0-9]{4} +0\.[0-9]{4})[0-9]{2}(E-0[5-9])#\1..\2#' \
         -e 's#^( +[0-9]+\*? +-?[0-9.]+ +[01]\.[0-9]{4} +[0-9.]{4,6})[0-9]{2}((E[-+][0-9]{2})? +[0-9.]{4,6})[0-9]{2}((E[-+][0-9]{2})?)$#\1..\2..\4#' \
         -e 's#^( +[0-9]+\*? +-?[0-9.]+ +[01]\.[0-9]{4} +[0-9.]{4,6})[0-9]{2}((E[-+][0-9]{2})?( +not psd| +orthogonal)?)$#\1..\2#' \
         -e 's#^(endpt [12] += ) *(0\.000|<below 1e-8>)$#\1<zero>#' \
         -e 's#\*\*\* WARNING \*\*\* Parallel processing not available for AQ 3-level models#*** WARNING *** Partial adaptive quadrature, on level-3 only#'
}
