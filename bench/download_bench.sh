#!/usr/bin/env bash
# Download throughput of CDownloadClient (under Wine) against curl, both
# fetching the same file from the local product server in this script.
#   bench/download_bench.sh [size in MiB, at least 200; default 256] [rounds; default 3]
# RATE_MIB=<n> caps the server at n MiB/s, as a network link would.
# Needs a build (scripts/test or the README's build steps). Each round runs
# curl, CDownloadClient and a bare WinHTTP read loop (the ceiling of Wine's
# WinHTTP on this machine); the last line gives the ratios of the medians.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${1:-256}
rounds=${2:-3}
rate_mib=${RATE_MIB:-0}
[ "$size_mib" -ge 200 ] || { echo "download_bench: the file must be at least 200 MiB" >&2; exit 2; }
export TAVRINE_BUILD=${BUILD_DIR:-$top/build}
bench_exe=$TAVRINE_BUILD/cmake/bench/download_bench.exe
[ -f "$bench_exe" ] || { echo "download_bench: build first ($bench_exe is missing)" >&2; exit 2; }

# Every client writes to the file system that holds the served file.
work=$TAVRINE_BUILD/bench-download
rm -rf "$work"
mkdir -p "$work/server"
server_pid=
. "$top/scripts/wine-env.sh"
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  tavrine_wine_stop
  rm -rf "$work"
}
trap cleanup EXIT
tavrine_wine_start

head -c $((size_mib * 1048576)) /dev/urandom >"$work/setup.bin"
/usr/bin/python3 "$top/tools/product_server.py" --dir "$work/server" --file "$work/setup.bin" \
  --rate $((rate_mib * 1048576)) --lifetime 3600 --keep-stdio </dev/null >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 1 250); do [ -f "$work/server/port" ] && break; sleep 0.02; done
port=$(cat "$work/server/port")
address=http://127.0.0.1:$port/v1/download/setup.exe
bytes=$(stat -c %s "$work/setup.bin")

rate() { python3 -c "print($bytes / $1 / 1048576)"; }
# Runs the bench program and prints its MiB/s; fails on a short download.
wine_rate() {
  local result got seconds
  result=$(wine "$bench_exe" "$@" </dev/null 2>/dev/null | tr -d '\r')
  read -r _ got _ seconds <<<"$result"
  [ "${got:-0}" -eq "$bytes" ] || { echo "download_bench $*: got ${got:-nothing}" >&2; return 1; }
  rate "$seconds"
}

curl_rates=()
client_rates=()
winhttp_rates=()
for round in $(seq 1 "$rounds"); do
  seconds=$(curl -s -o "$work/curl.bin" -w '%{time_total}' "$address")
  [ "$(stat -c %s "$work/curl.bin")" -eq "$bytes" ] || { echo "curl got a short file" >&2; exit 1; }
  rm -f "$work/curl.bin"
  curl_rates+=("$(rate "$seconds")")
  client_rates+=("$(wine_rate "$address?u=1234")")
  winhttp_rates+=("$(wine_rate --winhttp "$address")")
  printf 'round %d: curl %.1f, CDownloadClient %.1f, bare WinHTTP %.1f MiB/s\n' "$round" \
    "${curl_rates[-1]}" "${client_rates[-1]}" "${winhttp_rates[-1]}"
done

python3 - "${curl_rates[*]}" "${client_rates[*]}" "${winhttp_rates[*]}" "$size_mib" "$rate_mib" <<'PY'
import statistics, sys
curl, client, winhttp = (statistics.median(float(x) for x in arg.split()) for arg in sys.argv[1:4])
link = "unlimited" if sys.argv[5] == "0" else sys.argv[5] + " MiB/s"
print("file %s MiB, link %s: median curl %.1f, CDownloadClient %.1f, bare WinHTTP %.1f MiB/s"
      % (sys.argv[4], link, curl, client, winhttp))
print("ratio CDownloadClient/curl %.2f; CDownloadClient/bare WinHTTP %.2f" % (client / curl, client / winhttp))
PY
