#!/usr/bin/env bash
# Memory that one process cannot have while the others can ends the run on
# all of them with its message and exit status 1, never a hang: processes 1
# and 2 run under a limit of their virtual memory, process 0 without, and
# each case asks for more than the limit allows (the arrays are allocated
# untouched, so process 0 takes no real memory for them).
#   mpi_memory.sh MPIRUN TOVIK SCRIPTS_DIR
set -u
mpirun=$1; bin=$(realpath "$2"); scripts=$3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp -r "$scripts"/. "$work"/
cd "$work" || exit 2
# Room for the library and a run of the golden scripts' size, not for a
# gigabyte and more.
cat > limited <<'EOF'
#!/bin/sh
ulimit -v 1000000
exec "$@"
EOF
chmod +x limited

# options  message  a line that must be listed before it ("" for none)
cases=(
  "dat=200000000| Failed to allocate space for X|"
  "obs=100000000|    *** ERROR *** NOT ENOUGH MEMORY FOR THE WORK ARRAYS OF A COMMAND|"
)
status=0
for c in "${cases[@]}"; do
  IFS='|' read -r options message listed <<< "$c"
  rm -f fit_table.lis
  # shellcheck disable=SC2086
  timeout -k 10 60 "$mpirun" ${MPIRUN_FLAGS:-} -np 1 "$bin" terse input=fit_table.cmd $options \
    : -np 2 ./limited "$bin" terse input=fit_table.cmd $options < /dev/null > screen.txt 2> stderr.txt
  rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then echo "$options: the run did not end"; status=1; continue; fi
  if [ "$rc" != 1 ]; then echo "$options: exit status $rc, not 1"; status=1; fi
  if ! grep -qxF -- "$message" stderr.txt; then
    echo "$options: no line \"$message\" on standard error"; tail -20 screen.txt stderr.txt; status=1
  fi
  # Process 0 had the room: the listing shows what came before the failure
  # and nothing after it.
  if [ -n "$listed" ] && ! grep -qF -- "$listed" fit_table.lis; then
    echo "$options: the listing lost \"$listed\""; status=1
  fi
  if [ -f fit_table.lis ] && grep -q "Iteration" fit_table.lis; then echo "$options: the run went on"; status=1; fi
done
exit $status
