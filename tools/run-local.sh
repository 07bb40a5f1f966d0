#!/bin/bash
# Runs the program for a person on this machine, against a local stand-in
# of the backend and with the runtime stand-in as qel-xray.exe, inside a
# private network namespace: the tunnel engine's routes and devices, and
# every connection the program makes, stay inside it, so nothing touches
# the machine's own routes and nothing goes to a public address.
#
#   tools/run-local.sh [--build DIR] [--check SECONDS]
#
# The program opens on the current display (X11 through its socket in
# /tmp/.X11-unix, or Wayland). The backend prints the e-mail code to sign
# in with: "ВОЙТИ ЧЕРЕЗ ПОЧТУ", any address, that code, then the main screen. Everything the run writes (settings, tokens, the engine's state)
# lives in a temporary folder that goes with the run; the user's own
# settings and key ring are never touched.
#
# --check SECONDS: start everything, keep it up that long, then stop it and
# fail unless the program was still running; used by the tests.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
check=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --check) check="$2"; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--check SECONDS]" >&2; exit 2 ;;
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

# Inside the namespace: loopback up, the backend, then the program.
if [ "${QEL_RUN_LOCAL_INSIDE:-}" = 1 ]; then
  ip link set lo up
  work="$QEL_RUN_LOCAL_WORK"
  backend_pid=""
  qel_pid=""
  stop() {
    # Only the two processes this run started, by their ids.
    [ -n "$qel_pid" ] && kill "$qel_pid" 2>/dev/null || true
    [ -n "$qel_pid" ] && wait "$qel_pid" 2>/dev/null || true
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
    [ -n "$backend_pid" ] && wait "$backend_pid" 2>/dev/null || true
  }
  trap 'stop; exit 130' INT TERM
  "$work/qel_local_backend" "$work/backend-url" &
  backend_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/backend-url" ] && break
    kill -0 "$backend_pid" 2>/dev/null || { echo "run-local: the backend did not start" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$work/backend-url" ] || { echo "run-local: the backend did not start" >&2; stop; exit 1; }

  # The stand-in makes its TUN device the way the real runtime would; both
  # backend clients, the sign-in flow's among them, start on the backend.
  QEL_BACKEND_URL="$(cat "$work/backend-url")" QEL_FAKE_XRAY_TUN_AFTER_MS=300 "$work/install/qel" &
  qel_pid=$!
  echo "[run-local] pids $backend_pid $qel_pid"
  if [ -n "$check" ]; then
    if ! grep -qF "$(cat "$work/backend-url")" "$XDG_CONFIG_HOME/qel/preferences.ini"; then
      echo "run-local: the backend address was not stored" >&2
      stop
      exit 1
    fi
    sleep "$check"
    if ! kill -0 "$qel_pid" 2>/dev/null; then
      echo "run-local: the program ended early" >&2
      qel_pid=""
      stop
      exit 1
    fi
    stop
    echo "[run-local] check passed"
    exit 0
  fi
  status=0
  wait "$qel_pid" || status=$?
  qel_pid=""
  stop
  exit "$status"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-local-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "[run-local] folder $work"

# An installation folder of its own, with the stand-in as the runtime.
mkdir -p "$work/install" "$work/config" "$work/data"
cp "$build/qel" "$build/libtarnlib.so" "$build/libuiengine.so" "$work/install/"
cp -r "$build/data" "$work/install/data"
install -m 0755 "$runtime" "$work/install/qel-xray.exe"
cp "$backend" "$work/qel_local_backend"

export QEL_RUN_LOCAL_INSIDE=1 QEL_RUN_LOCAL_WORK="$work"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
# No session bus: the tokens of this run go to the owner-only file in the
# run's folder, not into the user's key ring.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
if [ "$(id -u)" = 0 ]; then
  unshare_args=(--net)
else
  unshare_args=(--user --map-root-user --net)
fi
args=(--build "$build")
[ -n "$check" ] && args+=(--check "$check")
status=0
unshare "${unshare_args[@]}" -- bash "$here/tools/run-local.sh" "${args[@]}" || status=$?
exit "$status"
