#!/usr/bin/env bash
# Set-up, build, and the example analysis on the embedded demo database.
# The demo runs with its own HOME, so ~/quarnel/quarnel.ini is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
demo=build/demo
mkdir -p "$demo"
[ -f "$demo/demo.db" ] || /usr/bin/python3 tools/make_demo_db.py "$demo/demo.db" >/dev/null
mkdir -p "$demo/home/quarnel"
printf '[DEFAULT]\nhost = sqlite:%s\n' "$PWD/$demo/demo.db" >"$demo/home/quarnel/quarnel.ini"
HOME="$PWD/$demo/home" PYTHONPATH="$PWD/build" MPLBACKEND=Agg \
  /usr/bin/python3 examples/demo.py "$demo/out"
