#!/bin/bash
# Runs a command in a stand-in world of its own: private network and mount
# namespaces where every outside address and name the program reaches is on
# the namespace's own loopback:
#   - 1.1.1.1, 8.8.8.8 and 9.9.9.9 (the engine's connectivity probe, the
#     tunnel-ready check, the tunnel monitor's inside probe);
#   - the ping target, the monitor's domestic and foreign checks, the seven
#     services of the availability check, the update's download host and the
#     payment page, by name through a private hosts file, over https with a
#     certificate made for the world and trusted only inside its mount
#     namespace;
#   - an ethernet link (a veth pair with both ends inside), so that the
#     program sees a network and a blocked backend reads as blocked.
# Nothing touches the machine's own routes, and nothing goes to a public
# address. The world's files go into FOLDER, which the caller owns and
# removes: etc/ (hosts, resolver), tls/trust/ (the only authority trusted
# inside) and tls/outside.pem with tls/outside.key, the certificate the
# outside world serves (`qel_local_backend --outside CERT KEY` does).
#
#   tools/stand-in-world.sh FOLDER COMMAND [ARG...]
#
# COMMAND runs inside with QEL_STAND_IN_WORLD=FOLDER; its exit status is the
# script's. As root the namespaces are the machine's, otherwise they live in
# a user namespace.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 FOLDER COMMAND [ARG...]" >&2
  exit 2
fi
folder=$(cd "$1" && pwd)
shift

# The public names the program reaches, all answered by the outside world.
outside_names=(
  www.gstatic.com yandex.ru
  www.twitch.tv www.youtube.com store.steampowered.com www.roblox.com www.xbox.com
  store.epicgames.com www.ubisoft.com
  downloads.qel.test pay.qel.test t.me support.qel.invalid api.qel.invalid
)
probe_addresses=(1.1.1.1 8.8.8.8 9.9.9.9)

# Inside the namespaces: the network and the private files, then the command.
if [ "${QEL_STAND_IN_WORLD_INSIDE:-}" = 1 ]; then
  unset QEL_STAND_IN_WORLD_INSIDE
  ip link set lo up
  for address in "${probe_addresses[@]}"; do ip addr add "$address/32" dev lo; done
  ip link add qel-wan type veth peer name qel-wan-peer
  ip link set qel-wan up
  ip link set qel-wan-peer up
  mount --bind "$folder/etc/hosts" /etc/hosts
  mount --bind "$folder/etc/resolv.conf" /etc/resolv.conf
  mount --bind "$folder/tls/trust" /etc/ssl/certs
  # An X server in a network namespace of its own takes display 0 (the
  # display's socket is the namespace's), and compiles its keymap into
  # /var/lib/xkb under that number: every such server on the machine would
  # write the same file, and one that reads another's half-written keymap
  # ends at its start.
  if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=0755 qel-xkb /var/lib/xkb; fi
  export QEL_STAND_IN_WORLD="$folder"
  exec "$@"
fi

mkdir -p "$folder/etc" "$folder/tls/trust"
# Names: the outside world's on loopback; no name server answers.
{
  echo "127.0.0.1 localhost"
  for name in "${outside_names[@]}"; do echo "127.0.0.1 $name"; done
} >"$folder/etc/hosts"
echo "nameserver 127.0.0.1" >"$folder/etc/resolv.conf"

# The world's own authority, the only one trusted inside, and the outside
# world's certificate for every name and address above.
(
  cd "$folder/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=qel stand-in world" \
    -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=${outside_names[0]}" \
    -keyout outside.key -out outside.csr 2>/dev/null
  sans=""
  for name in "${outside_names[@]}"; do sans+="DNS:$name,"; done
  for address in "${probe_addresses[@]}"; do sans+="IP:$address,"; done
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "${sans%,}" >outside.ext
  openssl x509 -req -in outside.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile outside.ext -out outside.pem 2>/dev/null
  cp ca.pem trust/ca-certificates.crt
  ln -s ca-certificates.crt "trust/$(openssl x509 -hash -noout -in ca.pem).0"
  rm ca.key outside.csr
)

if [ "$(id -u)" = 0 ]; then
  unshare_args=(--net --mount)
else
  unshare_args=(--user --map-root-user --net --mount)
fi
status=0
QEL_STAND_IN_WORLD_INSIDE=1 unshare "${unshare_args[@]}" -- bash "${BASH_SOURCE[0]}" "$folder" "$@" || status=$?
exit "$status"
