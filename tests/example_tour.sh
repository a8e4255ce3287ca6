#!/usr/bin/env bash
# Runs the shipped tour in a scratch copy of examples/ and compares its
# listing file with the expected one.
set -u
. "$(dirname "$0")/mask_listing.sh"
bin=$1; examples=$2; expected=$3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp -r "$examples"/. "$work"/
cd "$work" || exit 2
rm -f tour.lis tour.trace
"$bin" terse input=tour.cmd > /dev/null 2>&1 || { echo "the tour ended with status $?"; exit 1; }
diff -u <(mask < "$expected") <(mask < tour.lis)
