#!/usr/bin/env bash
# Runs Python with the modules of build/ on the embedded demo database, as
# tools/demo.sh runs the example: its own HOME (build/demo/home), whose
# quarnel/quarnel.ini names build/demo/demo.db, so your own ~/quarnel/quarnel.ini
# is neither read nor changed. Scripts run in the folder you call this from.
#
#   tools/python.sh script.py [ARGS...]
#   tools/python.sh -c 'import pelvaro; print(pelvaro.Orvo2005.getordernrs())'
#   tools/python.sh                      (an interactive interpreter)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
demo="$root/build/demo"
# First use on a fresh clone: install and build as tools/setup.sh does
# (its output goes to stderr, so the script's own output stays clean).
compgen -G "$root/build/pelvaro*.so" >/dev/null || "$root/tools/setup.sh" >&2
mkdir -p "$demo/home/quarnel"
[ -f "$demo/demo.db" ] || /usr/bin/python3 "$root/tools/make_demo_db.py" "$demo/demo.db" >/dev/null
printf '[DEFAULT]\nhost = sqlite:%s\n' "$demo/demo.db" >"$demo/home/quarnel/quarnel.ini"
HOME="$demo/home" PYTHONPATH="$root/build${PYTHONPATH:+:$PYTHONPATH}" MPLBACKEND="${MPLBACKEND:-Agg}" \
  exec /usr/bin/python3 "$@"
