#!/usr/bin/env bash
# Runs one golden script through the console program in a scratch copy of
# tests/scripts and compares what it printed and wrote with the expected text.
#   NAME.cmd           the command script (run as: tovik input=NAME.cmd [NAME.args])
#   NAME.args          optional extra command-line arguments, one line
#   NAME.stdin         optional: fed to standard input instead of input=
#   NAME.screen        the expected screen (time stamps masked)
#   NAME.file.F        the expected contents of file F written by the run
# What may differ from run to run is masked (mask_listing.sh).
set -u
. "$(dirname "$0")/mask_listing.sh"
bin=$1; script=$2
dir=$(dirname "$script"); stem=$(basename "$script" .cmd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp -r "$dir"/. "$work"/
cd "$work" || exit 2
args=()
[ -f "$stem.args" ] && read -r -a args < "$stem.args"
if [ -f "$stem.stdin" ]; then
  "$bin" "${args[@]}" < "$stem.stdin" > actual.screen 2> actual.stderr
else
  "$bin" input="$stem.cmd" "${args[@]}" < /dev/null > actual.screen 2> actual.stderr
fi
rc=$?
status=0
if [ -f "$stem.rc" ]; then want_rc=$(cat "$stem.rc"); else want_rc=0; fi
if [ "$rc" != "$want_rc" ]; then echo "exit status $rc, expected $want_rc"; status=1; fi
compare() { # expected actual
  if ! diff -u <(mask < "$1") <(mask < "$2") > diff.txt 2>&1; then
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
