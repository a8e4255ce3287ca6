#!/usr/bin/env bash
# A fresh machine to a first run: install, build, run the example script.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
cd examples && ../build/tovik input=tour.cmd
