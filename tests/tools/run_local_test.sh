#!/bin/bash
# Runs tools/run-local.sh in its check mode, which connects the default
# scenario without a person, and fails when the run did not get there, or
# left a namespace, a route, a link, a process, its folder or a file in the
# home folder behind on this machine. Arguments after the first two go to
# the check (--end-by SIGNAL).
set -uo pipefail
script="$1"
build="$2"
shift 2

for tool in Xvfb xdotool openssl unshare; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done

state() {
  ip netns list
  ip route show table all
  ip -6 route show table all
  ip -o link show | cut -d: -f2
}

# The home folder the run sees as the user's: it must stay empty.
home=$(mktemp -d "${TMPDIR:-/tmp}/qel-local-home-XXXXXX")
trap 'rm -rf "$home"' EXIT
before=$(state)
output=$(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
  HOME="$home" timeout 150 bash "$script" --build "$build" --check "$@" 2>&1)
status=$?
after=$(state)
echo "$output"

fail() {
  echo "FAIL: $1"
  exit 1
}
[ "$status" = 0 ] || fail "run-local ended with $status"
grep -q '^\[run-local\] check passed$' <<<"$output" || fail "no check result"
grep -Eq '^\[LOCAL\] sign in with any e-mail address and the code [0-9]{6}$' <<<"$output" ||
  fail "no e-mail code on the console"
grep -Eq '^\[LOCAL\] backend at http://127\.0\.0\.1:[0-9]+$' <<<"$output" || fail "no loopback backend"
grep -q '^\[LOCAL\] scenario normal: ' <<<"$output" || fail "not the default scenario"
[ "$before" = "$after" ] || fail "the machine's namespaces, routes or links changed:
$(diff <(echo "$before") <(echo "$after"))"
read -r -a pids < <(sed -n 's/^\[run-local\] pids //p' <<<"$output")
[ "${#pids[@]}" -ge 3 ] || fail "no processes reported"
for pid in "${pids[@]}"; do
  [ -d "/proc/$pid" ] && fail "process $pid is still running"
done
folder=$(sed -n 's/^\[run-local\] folder //p' <<<"$output")
[ -n "$folder" ] || fail "no folder reported"
[ -e "$folder" ] && fail "$folder is left behind"
[ -z "$(ls -A "$home")" ] || fail "the run wrote into the home folder: $(ls -A "$home")"
echo "PASS"
