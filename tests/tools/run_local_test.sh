#!/bin/bash
# Runs tools/run-local.sh in its check mode and fails when the run did not
# come up, or left a namespace, a route, a link, a process or its folder
# behind on this machine.
set -uo pipefail
script="$1"
build="$2"

state() {
  ip netns list
  ip route show table all
  ip -6 route show table all
  ip -o link show | cut -d: -f2
}

before=$(state)
output=$(timeout 90 bash "$script" --build "$build" --check 2 2>&1)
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
[ "$before" = "$after" ] || fail "the machine's namespaces, routes or links changed:
$(diff <(echo "$before") <(echo "$after"))"
read -r _ _ backend_pid qel_pid < <(grep '^\[run-local\] pids ' <<<"$output")
for pid in $backend_pid $qel_pid; do
  [ -d "/proc/$pid" ] && fail "process $pid is still running"
done
folder=$(sed -n 's/^\[run-local\] folder //p' <<<"$output")
[ -n "$folder" ] || fail "no folder reported"
[ -e "$folder" ] && fail "$folder is left behind"
echo "PASS"
