#!/usr/bin/env bash
# A failed message-passing operation, on every process or on one, is
# reported with its code and ends the run on every process: never a hang,
# what was listed before it stays listed, the line reaches standard error
# also in a terse run, and the job's exit status is 1. TOVIK_MPI_FAULT
# makes the named operation fail, at its first call or at the one named
# (src/frame/mpi_layer.cpp).
#   mpi_faults.sh MPIRUN TOVIK SCRIPTS_DIR
set -u
mpirun=$1; bin=$(realpath "$2"); scripts=$3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp -r "$scripts"/. "$work"/
cd "$work" || exit 2

# A run that has not ended after a minute hangs; mpirun may ignore the
# first signal, so it is killed after a grace period.
bounded() { timeout -k 10 60 "$@"; }

# fault  processes  terse  runs  message  a line that must be listed before it ("" for none)
# A finalize that fails on one process while the others finalise is a race
# with the launcher's ending of the job, so those cases run several times.
cases=(
  "init|2||1| Error in mpi_init, ierror = |"
  "comm_size|2||1| Error in mpi_comm_size, ierror = |"
  "comm_size|3|terse|1| Error in mpi_comm_size, ierror = |"
  "comm_size:0|3|terse|1| Error in mpi_comm_size, ierror = |"
  "comm_rank:0|3|terse|1| Error in mpi_comm_rank, ierror = |"
  "comm_rank:1|2||1| Error in mpi_comm_rank, ierror = |"
  "bcast:1|2||1| Error in mpi_bcast, ierror = |"
  "allreduce:2|4||1| Error in mpi_allreduce, ierror = |"
  "allreduce:2:30|4||1| Error in mpi_allreduce, ierror = |278 observations in dataset"
  "finalize:0|2||1| Error in mpi_finalize, ierror = |<S> stop"
  "finalize:0|3|terse|10| Error in mpi_finalize, ierror = |<S> stop"
  "finalize:1|3||10| Error in mpi_finalize, ierror = |<S> stop"
)
status=0
for c in "${cases[@]}"; do
  IFS='|' read -r fault np terse runs message listed <<< "$c"
  for ((run = 1; run <= runs; ++run)); do
    rm -f fit_table.lis
    # shellcheck disable=SC2086
    TOVIK_MPI_FAULT=$fault bounded "$mpirun" ${MPIRUN_FLAGS:-} -np "$np" "$bin" $terse input=fit_table.cmd \
      < /dev/null > screen.txt 2> stderr.txt
    rc=$?
    what="$fault -np $np${terse:+ terse} (run $run)"
    if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then echo "$what: the run did not end"; status=1; break; fi
    if [ "$rc" != 1 ]; then echo "$what: exit status $rc, not 1"; status=1; fi
    # Standard error has it in every case, terse or not.
    if ! grep -qF -- "$message" stderr.txt; then
      echo "$what: no line \"$message\" on standard error"; tail -20 screen.txt stderr.txt; status=1
    fi
    if grep -qiE "segmentation|core dumped" stderr.txt; then echo "$what: mpirun crashed"; status=1; fi
    # The code is the library's, in nine columns after the message.
    if ! grep -qE -- "$message +[0-9]+$" screen.txt stderr.txt; then echo "$what: no error code"; status=1; fi
    if [ -n "$listed" ] && ! grep -qF -- "$listed" fit_table.lis; then
      echo "$what: the listing lost \"$listed\""; status=1
    fi
  done
done
exit $status
