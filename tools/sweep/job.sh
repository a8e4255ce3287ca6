#!/usr/bin/env bash
# One job of the sweep, run by run.sh through xargs:
#   job.sh fit TOVIK TIMEOUT SETDIR NAME   runs SETDIR/NAME.cmd in SETDIR under timeout; the
#                                          listing is NAME.lis, the screen NAME.screen, and
#                                          NAME.status holds the exit status and the seconds taken
#   job.sh peer SWEEPDIR TIMEOUT SETDIR    fits the peer reference of the set (peer.R)
# A job never fails the pool: what happened is in the files it leaves.
what=$1
case $what in
  fit)
    tovik=$2 limit=$3 dir=$4 name=$5
    cd "$dir" || exit 0
    rm -f "$name.lis" "$name.screen" "$name.status"
    start=$(date +%s.%N)
    timeout -k 10 "$limit" "$tovik" input="$name.cmd" >"$name.screen" 2>&1
    rc=$?
    end=$(date +%s.%N)
    echo "$rc $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')" >"$name.status"
    ;;
  peer)
    sweep=$2 limit=$3 dir=$4
    timeout -k 10 "$limit" Rscript --vanilla "$sweep/peer.R" "$dir" >"$dir/peer.out" 2>&1
    rc=$?
    if [ "$rc" -ne 0 ] && [ ! -s "$dir/peer.dcf" ]; then
      printf 'status: failed\nmessage: peer.R ended with status %s (124: timeout)\n' "$rc" >"$dir/peer.dcf"
    fi
    ;;
esac
exit 0
