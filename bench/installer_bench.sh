#!/usr/bin/env bash
# Runs bench/installer_bench.py (start to first paint, idle cost, peak
# memory) under Wine and Xvfb, each against the empty layered window in the
# same run. Without DISPLAY and WINEPREFIX of a running set-up it starts its
# own, as scripts/test does, in the build tree's prefix.
#
#   bench/installer_bench.sh first-paint | idle | memory | check [options]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export TAVRINE_BUILD=${BUILD_DIR:-$top/build}
export TAVRINE_CMAKE_BUILD=$TAVRINE_BUILD/cmake
if [ -z "${TAVRINE_BENCH_REUSE:-}" ]; then
  . "$top/scripts/wine-env.sh"
  trap tavrine_wine_stop EXIT
  tavrine_wine_start
fi
/usr/bin/python3 "$top/bench/installer_bench.py" "$@"
