#!/usr/bin/env bash
# Runs one golden script through the console program of the build for
# several processes, under mpirun with NP processes, and compares it with
# the one-process expected listing (run_script.sh, with mask_parallel.sh).
#   run_script_mpi.sh NP MPIRUN TOVIK SCRIPT
# MPIRUN_FLAGS may add options of mpirun (tools/test.sh passes
# --oversubscribe, and --allow-run-as-root when it runs as root).
set -u
np=$1; mpirun=$2; bin=$(realpath "$3"); script=$4
here=$(cd "$(dirname "$0")" && pwd)
launch=$(mktemp -d); trap 'rm -rf "$launch"' EXIT
cat > "$launch/tovik" <<LAUNCH
#!/bin/sh
exec "$mpirun" ${MPIRUN_FLAGS:-} -np $np "$bin" "\$@"
LAUNCH
chmod +x "$launch/tovik"
TOVIK_MASK_MORE="$here/mask_parallel.sh" "$here/run_script.sh" "$launch/tovik" "$script"
