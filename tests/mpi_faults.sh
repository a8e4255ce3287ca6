#!/usr/bin/env bash
# A failed message-passing operation, on every process or on one, is
# reported with its code and ends the run on every process: never a hang,
# and what was listed before it stays listed. TOVIK_MPI_FAULT makes the
# named operation fail (src/frame/mpi_layer.cpp).
#   mpi_faults.sh MPIRUN TOVIK SCRIPTS_DIR
set -u
mpirun=$1; bin=$(realpath "$2"); scripts=$3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp -r "$scripts"/. "$work"/
cd "$work" || exit 2

# fault  processes  message (screen or standard error)  a line that must be listed before it ("" for none)
cases=(
  "init|2| Error in mpi_init, ierror = |"
  "comm_size|2| Error in mpi_comm_size, ierror = |"
  "comm_rank:1|2| Error in mpi_comm_rank, ierror = |"
  "bcast:1|2| Error in mpi_bcast, ierror = |"
  "allreduce:2|4| Error in mpi_allreduce, ierror = |278 observations in dataset"
  "finalize:0|2| Error in mpi_finalize, ierror = |<S> stop"
  "finalize:1|2| Error in mpi_finalize, ierror = |<S> stop"
)
status=0
for c in "${cases[@]}"; do
  IFS='|' read -r fault np message listed <<< "$c"
  rm -f fit_table.lis
  # shellcheck disable=SC2086
  TOVIK_MPI_FAULT=$fault timeout 120 "$mpirun" ${MPIRUN_FLAGS:-} -np "$np" "$bin" input=fit_table.cmd \
    < /dev/null > screen.txt 2> stderr.txt
  rc=$?
  if [ "$rc" = 124 ]; then echo "$fault: the run did not end"; status=1; continue; fi
  if [ "$rc" = 0 ]; then echo "$fault: exit status 0 after a failure"; status=1; fi
  if ! grep -qF -- "$message" screen.txt stderr.txt; then
    echo "$fault: no line \"$message\""; cat screen.txt stderr.txt | tail -20; status=1
  fi
  # The code is the library's, in nine columns after the message.
  if ! grep -qE -- "$message +[0-9]+$" screen.txt stderr.txt; then echo "$fault: no error code"; status=1; fi
  if [ -n "$listed" ] && ! grep -qF -- "$listed" fit_table.lis; then
    echo "$fault: the listing lost \"$listed\""; status=1
  fi
done
exit $status
