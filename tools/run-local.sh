#!/bin/bash
# Runs the program for a person on this machine in a stand-in world of its
# own (tools/stand-in-world.sh: private network and mount namespaces, every
# outside address and name the program reaches on the namespace's own
# loopback, answered over https with a certificate trusted only inside),
# with the demo backend (tools/local_backend) on loopback, also serving the
# outside world, and the runtime stand-in as qel-xray.exe.
# Nothing touches the machine's own routes, and nothing goes to a public
# address. Everything the run writes (settings, tokens, the debug log, the
# engine's state, the registry stand-in, caches) lives in a temporary folder
# that goes with the run; the user's home, settings and key ring are never
# touched, and links the program opens are printed instead of opened.
#
#   tools/run-local.sh [--build DIR] [--scenario NAME] [--signed-in] [--check [--end-by SIGNAL]] [--help]
#
# --scenario NAME: what the backend answers (--help lists them; "normal" is
# the default). --signed-in: start signed in as the demo account.
# The program opens on the current display (X11 through its socket in
# /tmp/.X11-unix, or Wayland); `xvfb-run tools/run-local.sh` works too. The
# backend prints the e-mail code to sign in with: "ВОЙТИ ЧЕРЕЗ ПОЧТУ", any
# address, that code, then the main screen.
#
# --check: no person needed. The run gets an X server of its own, starts
# signed in, presses the connect orb and waits until the program reports
# the tunnel connected and carrying traffic and every service of the
# availability check available; presses the orb again and waits for the
# session's statistics to show traffic both ways; then stops everything.
# It fails otherwise. Needs Xvfb and xdotool.
# --end-by SIGNAL (TERM, INT or HUP): instead of the second press, the
# connected program gets that signal, must end by itself with 0, and the
# session's statistics must hold its end and traffic both ways.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
scenario=""
check=""
end_by=""
signed_in=""
usage() {
  echo "usage: $0 [--build DIR] [--scenario NAME] [--signed-in] [--check [--end-by SIGNAL]] [--help]"
}
scenarios() {
  if [ -x "$build/tools/qel_local_backend" ]; then
    "$build/tools/qel_local_backend" --list | sed 's/^/  /'
  else
    echo "  (build first to list them: cmake --build $build --target qel_local_backend)"
  fi
}
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --scenario) scenario="$2"; shift 2 ;;
    --signed-in) signed_in=1; shift ;;
    --check) check=1; signed_in=1; shift ;;
    --end-by)
      case "${2:-}" in TERM | INT | HUP) end_by="$2" ;; *) usage >&2; exit 2 ;; esac
      shift 2 ;;
    --help)
      usage
      echo "Scenarios (the first is the default):"
      scenarios
      exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

runtime="$build/tests/support/fake_runtime/qel-xray.exe"
backend="$build/tools/qel_local_backend"
for file in "$build/qel" "$build/libtarnlib.so" "$build/libuiengine.so" "$build/data/app.so" \
            "$runtime" "$backend"; do
  if [ ! -e "$file" ]; then
    echo "run-local: $file is missing; build first (cmake --build $build)" >&2
    exit 2
  fi
done
if [ -n "$scenario" ] && ! "$backend" --list | grep -q "^$scenario "; then
  echo "run-local: no scenario '$scenario'; these are:" >&2
  scenarios >&2
  exit 2
fi

# Inside the world: the backend, then the program.
if [ "${QEL_RUN_LOCAL_INSIDE:-}" = 1 ]; then
  work="$QEL_RUN_LOCAL_WORK"
  pids=()
  stop() {
    # Only the processes this run started, by their ids, the program first.
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
      pid=${pids[$i]}
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    done
    pids=()
  }
  trap 'stop; exit 130' INT TERM
  fail() {
    echo "run-local: $1" >&2
    [ -n "$check" ] && [ -s "$work/qel.log" ] && tail -n 40 "$work/qel.log" >&2
    stop
    exit 1
  }
  # Lines of file $1 holding text $2 (0 while there is no such file).
  count_lines() {
    local found
    found=$(grep -cF -- "$2" "$1" 2>/dev/null) || true
    echo "${found:-0}"
  }
  # Waits until file $1 holds more than $5 (default 0) lines with text $2,
  # while process $4 lives, for at most $3 s.
  wait_for_line() {
    local deadline=$((SECONDS + $3))
    until [ "$(count_lines "$1" "$2")" -gt "${5:-0}" ]; do
      kill -0 "$4" 2>/dev/null || return 1
      [ "$SECONDS" -lt "$deadline" ] || return 1
      sleep 0.1
    done
  }

  # Prints the first visible window of process $1 once there is one, while
  # it lives, for at most $2 s. Each look is a search of its own: a window
  # that goes while a search reads it (the toolkit makes and drops some at
  # start) is an X error that ends that search.
  wait_for_window() {
    local deadline=$((SECONDS + $2)) found=""
    until found=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1) && [ -n "$found" ]; do
      kill -0 "$1" 2>/dev/null || return 1
      [ "$SECONDS" -lt "$deadline" ] || return 1
      sleep 0.1
    done
    echo "$found"
  }

  backend_args=(--outside "$work/tls/outside.pem" "$work/tls/outside.key")
  [ -n "$scenario" ] && backend_args+=(--scenario "$scenario")
  [ -n "$signed_in" ] && backend_args+=(--signed-in)
  "$work/qel_local_backend" "${backend_args[@]}" "$work/backend-url" &
  backend_pid=$!
  pids+=("$backend_pid")
  for _ in $(seq 100); do
    [ -s "$work/backend-url" ] && break
    kill -0 "$backend_pid" 2>/dev/null || fail "the backend did not start"
    sleep 0.05
  done
  [ -s "$work/backend-url" ] || fail "the backend did not start"

  if [ -n "$check" ]; then
    # An X server of the run's own, on a display it picks. Its sockets go
    # to a folder of the world's own: the world's network is its own, so
    # runs side by side all pick the first display, and in the machine's
    # shared socket folder one's socket would stand in another's place.
    mkdir -p -m 1777 /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 qel-x11 /tmp/.X11-unix
    Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=("$!")
    wait_for_line "$work/display" "" 20 "$!" && [ -s "$work/display" ] || fail "the X server did not start"
    export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
  fi

  # The stand-in makes its TUN device the way the real runtime would, lives
  # as long as the run and moves traffic both ways; both backend clients, the
  # sign-in flow's among them, start on the backend.
  export QEL_BACKEND_URL="$(cat "$work/backend-url")"
  export QEL_FAKE_XRAY_TUN_AFTER_MS=300 QEL_FAKE_XRAY_LIFETIME_MS=0 QEL_FAKE_XRAY_TRAFFIC_MS=100
  if [ -n "$check" ]; then
    "$work/install/qel" >"$work/qel.log" 2>&1 &
  else
    "$work/install/qel" &
  fi
  qel_pid=$!
  pids+=("$qel_pid")
  echo "[run-local] pids ${pids[*]}"

  if [ -n "$check" ]; then
    grep -qF "$QEL_BACKEND_URL" "$XDG_CONFIG_HOME/qel/preferences.ini" || fail "the backend address was not stored"
    window=$(wait_for_window "$qel_pid" 60) || fail "the program showed no window"
    wait_for_line "$work/qel.log" "[MAIN] Subscription data:" 60 "$qel_pid" || fail "the main screen did not load"
    # The program's own debug log says when its status changes and what
    # each availability check found.
    journal="$work/home/Documents/debug_logs.jsonl"
    checks=$(count_lines "$journal" '"done ok=')
    # The connect orb: centred, at about 30 % of the window's height.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT * 30 / 100)) click 1
    wait_for_line "$journal" '-> CONNECTED"' 30 "$qel_pid" || fail "the tunnel did not connect"
    wait_for_line "$work/qel.log" "[MAIN] win tunnel ready=true" 30 "$qel_pid" ||
      fail "the tunnel did not carry traffic"
    wait_for_line "$journal" '"done ok=' 30 "$qel_pid" "$checks" || fail "the availability check did not end"
    grep -F '"done ok=' "$journal" | tail -n 1 | grep -qF '"done ok=7/7' ||
      fail "the availability check found a service unavailable"
    wait_for_line "$work/qel.log" "[WTM] health-check: PASS" 30 "$qel_pid" || fail "the tunnel monitor's check failed"
    preferences="$XDG_CONFIG_HOME/qel/preferences.ini"
    if [ -n "$end_by" ]; then
      # The program ends as its own quit does: disconnected, the session
      # recorded, within the end's bound.
      kill -s "$end_by" "$qel_pid"
      status=0
      wait "$qel_pid" || status=$?
      remaining=()
      for pid in "${pids[@]}"; do [ "$pid" = "$qel_pid" ] || remaining+=("$pid"); done
      pids=("${remaining[@]}")
      [ "$status" = 0 ] || fail "the program ended with $status after SIG$end_by"
      for key in e u d; do
        grep -qF "\\\"$key\\\":" "$preferences" || fail "the session's statistics have no \"$key\" after SIG$end_by"
      done
      stop
      echo "[run-local] check passed"
      exit 0
    fi
    # The orb again: the session ends, and its statistics hold traffic both ways.
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT * 30 / 100)) click 1
    wait_for_line "$journal" '"CONNECTED -> DISCONNECTED"' 30 "$qel_pid" || fail "the tunnel did not disconnect"
    wait_for_line "$preferences" '\"u\":' 10 "$qel_pid" && grep -qF '\"d\":' "$preferences" ||
      fail "the session's statistics show no traffic both ways"
    kill -0 "$qel_pid" 2>/dev/null || fail "the program ended early"
    stop
    echo "[run-local] check passed"
    exit 0
  fi
  status=0
  wait "$qel_pid" || status=$?
  stop
  exit "$status"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-local-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "[run-local] folder $work"

# An installation folder of its own, with the stand-in as the runtime.
mkdir -p "$work/install" "$work/home/Documents" "$work/bin"
mkdir -m 0700 "$work/runtime"
cp "$build/qel" "$build/libtarnlib.so" "$build/libuiengine.so" "$work/install/"
cp -r "$build/data" "$work/install/data"
install -m 0755 "$runtime" "$work/install/qel-xray.exe"
cp "$backend" "$work/qel_local_backend"

# Links the program opens (payment, Telegram, the update in the browser)
# are printed, never handed to a browser outside the run.
cat >"$work/bin/open-url" <<'EOF'
#!/bin/sh
echo "[run-local] the program opens $*"
EOF
chmod 0755 "$work/bin/open-url"
ln -s open-url "$work/bin/xdg-open"

export QEL_RUN_LOCAL_INSIDE=1 QEL_RUN_LOCAL_WORK="$work"
# The display stays reachable from the run's own home and runtime folders.
if [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -e "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
fi
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/runtime"
export QEL_REGISTRY_ROOT="$work/registry"
export BROWSER="$work/bin/open-url" PATH="$work/bin:$PATH"
# No session bus: the tokens of this run go to the owner-only file in the
# run's folder, not into the user's key ring. No system bus either: the
# machine's resolver would take the run's DNS lock for a link of its own
# with the same number.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus"
export QEL_RESOLVED_BUS="unix:path=$work/no-bus"
args=(--build "$build")
[ -n "$scenario" ] && args+=(--scenario "$scenario")
[ -n "$signed_in" ] && args+=(--signed-in)
[ -n "$check" ] && args+=(--check)
[ -n "$end_by" ] && args+=(--end-by "$end_by")
status=0
bash "$here/tools/stand-in-world.sh" "$work" bash "$here/tools/run-local.sh" "${args[@]}" || status=$?
exit "$status"
