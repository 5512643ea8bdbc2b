#!/usr/bin/env bash
# Runs the installer's benchmarks under Wine and Xvfb: bench/installer_bench.py
# (start to first paint, idle cost, peak memory, each against the empty
# layered window in the same run) or, with "paint", the main window's
# repaint benchmark. It starts its own display and Wine server, as
# scripts/test does, in the build tree's prefix (TAVRINE_BENCH_REUSE=1 uses
# the DISPLAY and WINEPREFIX already set).
#
#   bench/installer_bench.sh first-paint | idle | memory | check [options]
#   bench/installer_bench.sh paint [frames]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export TAVRINE_BUILD=${BUILD_DIR:-$top/build}
export TAVRINE_CMAKE_BUILD=$TAVRINE_BUILD/cmake
if [ -z "${TAVRINE_BENCH_REUSE:-}" ]; then
  . "$top/scripts/wine-env.sh"
  trap tavrine_wine_stop EXIT
  tavrine_wine_start
fi
if [ "${1:-}" = paint ]; then
  shift
  cd "$TAVRINE_CMAKE_BUILD/bench"
  env LC_ALL=zh_CN.UTF-8 wine main_window_paint_bench.exe "$@" </dev/null
else
  /usr/bin/python3 "$top/bench/installer_bench.py" "$@"
fi
