# Sourced by the test runners: what a listing may differ in from run to run.
# Time stamps, and numbers below 1e-8 in exponent form (gradient norms and
# differences at convergence), which are rounding noise of the platform's
# mathematical library.
mask() {
  sed -E -e 's#^(Start:  |Finish: |begin: |end:   )[0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}/[0-9]{2}/[0-9]{4}#\1hh:mm:ss on dd/mm/yyyy#' \
         -e 's#^time = +[0-9]+hr +[0-9]+min +[0-9]+sec#time = elapsed#' \
         -e 's#-?0\.[0-9]+(E-(0[89]|[1-9][0-9])|-[0-9]{3})#<below 1e-8>#g'
}
