# Sourced by scripts/test and scripts/run: isolated Wine prefixes inside the
# build tree, a persistent wineserver for each and an Xvfb display.
#
# Every Wine process started here has its standard streams on /dev/null and
# runs in a session of its own: the service processes that the first Wine
# process of a prefix starts would otherwise inherit the caller's pipes and
# keep a caller such as ctest waiting for ever.

: "${TAVRINE_BUILD:?}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
TAVRINE_WINE32_PREFIX=$TAVRINE_BUILD/wine32
TAVRINE_WINE64_PREFIX=$TAVRINE_BUILD/wine64
_tavrine_xvfb_pid=

_tavrine_prefix_up() { # prefix arch
  local prefix=$1 arch=$2
  if [ ! -f "$prefix/system.reg" ]; then
    rm -rf "$prefix"
    WINEPREFIX=$prefix WINEARCH=$arch setsid wineboot -i </dev/null >/dev/null 2>&1 || true
    WINEPREFIX=$prefix setsid wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  # Without -f the server forks and its first process returns once the
  # server answers, so nothing after this line races its start.
  WINEPREFIX=$prefix setsid -w wineserver -p </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$prefix LC_ALL=zh_CN.UTF-8 setsid wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # Xvfb runs no window manager: a window Wine leaves to one is hidden only
  # after Wine has waited two seconds for it, in every test that shows and
  # closes an activated window. Wine places the windows itself instead.
  WINEPREFIX=$prefix setsid wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    </dev/null >/dev/null 2>&1 || true
  # A program that faults ends at once, with the fault and its backtrace on
  # its standard error: Wine's debugger would otherwise show its crash dialog
  # on the display and keep the process until a test's time-out.
  WINEPREFIX=$prefix setsid wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
    /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || true
  # The desktop process, started here once: otherwise the first program that
  # touches the window system starts it, it inherits that program's pipes,
  # and it keeps a caller such as ctest waiting for seconds after each test.
  WINEPREFIX=$prefix setsid wine explorer /desktop </dev/null >/dev/null 2>&1 &
}

# Xvfb picks a display number no other server holds and writes it to the
# given descriptor once it accepts clients, so two runs never share one.
_tavrine_xvfb_up() {
  local fifo n=
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/tavrine-xvfb.XXXXXX")
  mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$fifo" </dev/null >/dev/null 2>&1 &
  _tavrine_xvfb_pid=$!
  read -r -t 30 n <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$n" ]; then
    kill "$_tavrine_xvfb_pid" 2>/dev/null || true
    _tavrine_xvfb_pid=
    echo "wine-env: no Xvfb display" >&2
    return 1
  fi
  export DISPLAY=":$n"
}

# Stops the wineservers and the display when the shell that started them has
# gone, however it went: a killed run leaves nothing behind.
_tavrine_guard_up() {
  local owner=$$
  setsid sh -c '
    tail --pid="$1" -f /dev/null
    WINEPREFIX="$2" wineserver -k
    WINEPREFIX="$3" wineserver -k
    [ -n "$4" ] && [ "$(ps -o comm= -p "$4")" = Xvfb ] && kill "$4"
  ' tavrine-guard "$owner" "$TAVRINE_WINE32_PREFIX" "$TAVRINE_WINE64_PREFIX" \
    "$_tavrine_xvfb_pid" </dev/null >/dev/null 2>&1 &
}

# TAVRINE_KEEP_DISPLAY=1 keeps the caller's DISPLAY instead of a virtual one.
tavrine_wine_start() {
  if [ "${TAVRINE_KEEP_DISPLAY:-0}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
    _tavrine_xvfb_up || return 1
  fi
  _tavrine_guard_up
  _tavrine_prefix_up "$TAVRINE_WINE32_PREFIX" win32
  _tavrine_prefix_up "$TAVRINE_WINE64_PREFIX" win64
  export WINEPREFIX=$TAVRINE_WINE32_PREFIX
}

tavrine_wine_stop() {
  WINEPREFIX=$TAVRINE_WINE32_PREFIX wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$TAVRINE_WINE64_PREFIX wineserver -k >/dev/null 2>&1 || true
  if [ -n "$_tavrine_xvfb_pid" ]; then
    kill "$_tavrine_xvfb_pid" 2>/dev/null || true
    wait "$_tavrine_xvfb_pid" 2>/dev/null || true
    _tavrine_xvfb_pid=
  fi
}
