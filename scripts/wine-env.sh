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
  WINEPREFIX=$prefix setsid wineserver -p </dev/null >/dev/null 2>&1 &
  sleep 0.2
  WINEPREFIX=$prefix LC_ALL=zh_CN.UTF-8 setsid wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # Xvfb runs no window manager: a window Wine leaves to one is hidden only
  # after Wine has waited two seconds for it, in every test that shows and
  # closes an activated window. Wine places the windows itself instead.
  WINEPREFIX=$prefix setsid wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    </dev/null >/dev/null 2>&1 || true
  # The desktop process, started here once: otherwise the first program that
  # touches the window system starts it, it inherits that program's pipes,
  # and it keeps a caller such as ctest waiting for seconds after each test.
  WINEPREFIX=$prefix setsid wine explorer /desktop </dev/null >/dev/null 2>&1 &
}

tavrine_wine_start() {
  local n
  for n in $(seq 91 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    setsid Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    _tavrine_xvfb_pid=$!
    local i
    for i in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      break
    fi
    kill "$_tavrine_xvfb_pid" 2>/dev/null || true
    _tavrine_xvfb_pid=
  done
  [ -n "$_tavrine_xvfb_pid" ] || { echo "wine-env: no Xvfb display" >&2; return 1; }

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
