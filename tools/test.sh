#!/usr/bin/env bash
# Set-up, build and the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
MPLBACKEND=Agg /usr/bin/python3 -m pytest -q -p no:cacheprovider tests "$@"
