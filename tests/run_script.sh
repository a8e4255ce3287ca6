#!/usr/bin/env bash
# Runs one golden script through the console program in a scratch copy of
# tests/scripts and compares what it printed and wrote with the expected text.
#   NAME.cmd           the command script (run as: tovik input=NAME.cmd [NAME.args])
#   NAME.args          optional extra command-line arguments, one line
#   NAME.stdin         optional: fed to standard input instead of input=
#   NAME.screen_on     optional: "full" runs with standard output on /dev/full,
#                      "closed" with standard output closed
#   NAME.ulimit        optional: the virtual memory limit of the run in KiB
#                      (skipped, status 77, under the sanitizers)
#   NAME.rc            optional: the expected exit status (default 0)
#   NAME.stderr        optional: the expected standard error
#   NAME.screen        the expected screen (time stamps masked)
#   NAME.file.F        the expected contents of file F written by the run
# What may differ from run to run is masked (mask_listing.sh); a runner for
# another build may name a file defining mask_more, for what that build may
# differ in as well, in TOVIK_MASK_MORE.
set -u
. "$(dirname "$0")/mask_listing.sh"
if [ -n "${TOVIK_MASK_MORE:-}" ]; then . "$TOVIK_MASK_MORE"; else mask_more() { cat; }; fi
bin=$1; script=$2
dir=$(dirname "$script"); stem=$(basename "$script" .cmd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp -r "$dir"/. "$work"/
cd "$work" || exit 2
args=()
[ -f "$stem.args" ] && read -r -a args < "$stem.args"
# No golden run writes a file this large (KiB): one that loops writing its
# listing fails at once instead of filling the disk.
ulimit -f 262144
if [ -f "$stem.ulimit" ]; then
  [ -n "${TOVIK_SANITIZED:-}" ] && { echo "skipped: a memory limit leaves no room for the sanitizers"; exit 77; }
  ulimit -v "$(cat "$stem.ulimit")"
fi
screen_on=normal
[ -f "$stem.screen_on" ] && screen_on=$(cat "$stem.screen_on")
run() {
  case $screen_on in
    full) "$@" > /dev/full ;;
    closed) "$@" >&- ;;
    *) "$@" > actual.screen ;;
  esac
}
if [ -f "$stem.stdin" ]; then
  run "$bin" "${args[@]}" < "$stem.stdin" 2> actual.stderr
else
  run "$bin" input="$stem.cmd" "${args[@]}" < /dev/null 2> actual.stderr
fi
rc=$?
status=0
if [ -f "$stem.rc" ]; then want_rc=$(cat "$stem.rc"); else want_rc=0; fi
if [ "$rc" != "$want_rc" ]; then echo "exit status $rc, expected $want_rc"; status=1; fi
compare() { # expected actual
  if ! diff -u <(mask < "$1" | mask_more) <(mask < "$2" | mask_more) > diff.txt 2>&1; then
    echo "mismatch in $(basename "$1"):"; cat diff.txt; status=1
  fi
}
[ -f "$stem.screen" ] && compare "$stem.screen" actual.screen
[ -f "$stem.stderr" ] && compare "$stem.stderr" actual.stderr
for f in "$stem".file.*; do
  [ -e "$f" ] || continue
  produced=${f#"$stem".file.}
  if [ ! -f "$produced" ]; then echo "file $produced was not written"; status=1; continue; fi
  compare "$f" "$produced"
done
exit $status
