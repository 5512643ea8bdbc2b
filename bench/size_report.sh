#!/usr/bin/env bash
# The installer's size against its baseline: the stripped program (with the
# skin in its resources) against the smallest program that writes one
# document with jsoncpp's StyledWriter, built with the same flags; the skin
# archive; and where the bytes go, by library and by section.
#
#   bench/size_report.sh [build folder, default build/cmake]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/cmake}
prefix=i686-w64-mingw32-
program=$build/Installer/TavrineInstaller.exe
baseline=$build/bench/size_baseline.exe
skin=$build/skin/tavrine_skin.zip
for f in "$program" "$baseline" "$skin"; do
  [ -f "$f" ] || { echo "size_report: $f is missing; build first" >&2; exit 1; }
done

bytes() { stat -c %s "$1"; }
kib() { awk -v b="$1" 'BEGIN { printf "%.1f KB", b / 1024 }'; }
p=$(bytes "$program")
b=$(bytes "$baseline")
s=$(bytes "$skin")
over=$((p - b))
echo "Sizes (stripped, KB = 1024 bytes):"
printf '  program    %8d bytes (%s)\n' "$p" "$(kib "$p")"
printf '  baseline   %8d bytes (%s)\n' "$b" "$(kib "$b")"
printf '  program - baseline %8d bytes (%s), x%s of the baseline; target at most 250 KB: %s\n' \
  "$over" "$(kib "$over")" "$(awk -v p="$p" -v b="$b" 'BEGIN { printf "%.3f", p / b }')" \
  "$([ "$over" -le $((250 * 1024)) ] && echo met || echo missed)"
printf '  skin archive %6d bytes (%s); target at most 120 KB: %s\n' "$s" "$(kib "$s")" \
  "$([ "$s" -le $((120 * 1024)) ] && echo met || echo missed)"

echo
echo "Sections of the program and of the baseline (${prefix}size -A):"
awk 'FNR == 1 { file++ } NF == 3 && $1 ~ /^\./ { size[file, $1] = $2; if (file == 1) order[++n] = $1 }
     END { printf "  %-10s %9s %9s %9s\n", "section", "program", "baseline", "more"
           for (i = 1; i <= n; i++) { s = order[i]
             printf "  %-10s %9d %9d %+9d\n", s, size[1, s], size[2, s], size[1, s] - size[2, s] } }' \
  <("${prefix}size" -A "$program") <("${prefix}size" -A "$baseline")

echo
echo "By library and section, after the linker dropped what nothing reaches (link map):"
libs=()
for lib in duilib/libduilib.a duilib_ext/libduilib_ext.a Installer/libinstaller_app.a \
           Installer/libinstaller_core.a include/qrx_base_common/libqrx_base_common.a \
           tallyx/libtallyx.a communication/libcommunication.a; do
  [ -f "$build/$lib" ] && libs+=("$build/$lib")
done
/usr/bin/python3 "$top/bench/size_breakdown.py" "${prefix}nm" \
  "$build/Installer/TavrineInstaller.map" "$build/Installer/TavrineInstaller.full.exe" \
  "${libs[@]}" --baseline "$build/bench/size_baseline.map" | sed 's/^/  /'

echo
echo "The program's largest symbols that the baseline lacks (${prefix}nm --size-sort):"
/usr/bin/python3 "$top/bench/size_breakdown.py" --largest 30 "${prefix}nm" \
  "$build/Installer/TavrineInstaller.full.exe" "$build/bench/size_baseline.full.exe" | sed 's/^/  /'
