#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# when any of them is missing, and makes the machine ready for its users.
# Runs as root, or through sudo:
#   sudo scripts/setup.sh      installs what is missing, then the machine part
#   scripts/setup.sh --check   only says what is missing and how to install
#                              it (ends with 1 then); as root it installs
#   sudo scripts/setup.sh --machine-only   only the machine part
#   scripts/setup.sh --packages-only       only the packages (the build and
#                              test commands: they change nothing else)
# The machine part:
#   - the shared all-users folder /var/lib/varlume/Varlume (root's, sticky and
#     open to all, like /tmp: each user may add files but change only their
#     own), holding varlume.config (the next user's port set, first the first
#     set) and its lock, root's but writable by every user, so each local
#     user's first start takes the next port set whatever groups the user is
#     in. The programs take only the port set from a file others may change,
#     and read no other user's file there (the shipped copy instead).
#   - /etc/sysctl.d/60-varlume-ports.conf keeps the service and notification
#     ports of the first eight users' port sets out of the range Linux hands
#     to outgoing connections, so no connection holds a service's port when
#     it starts; applied at once where the system lets it (not in every
#     container), else at the next boot.
# VARLUME_SETUP_ROOT, when set, puts both under that folder instead of / and
# applies nothing (for a look at what would be made).
set -euo pipefail

machine_part() {
  local root="${VARLUME_SETUP_ROOT:-}"
  local shared="$root/var/lib/varlume/Varlume"
  install -d -m 0755 "$root/var/lib/varlume"
  install -d -m 1777 "$shared"
  # Owned by root, so no user can replace or remove the two files (only
  # write into them).
  [ -n "$root" ] || chown root:root "$root/var/lib/varlume" "$shared"
  if [ ! -e "$shared/varlume.config" ]; then
    printf 'varlume=8080&proxyport=0&proxyhost=&varlumeservices=45000&varlumeinternal=50000&range=500\r\n' \
      > "$shared/varlume.config"
  fi
  [ -e "$shared/varlume.config.lock" ] || : > "$shared/varlume.config.lock"
  [ -n "$root" ] || chown root:root "$shared/varlume.config" "$shared/varlume.config.lock"
  chmod 0666 "$shared/varlume.config" "$shared/varlume.config.lock"
  echo "Shared port sets: $shared/varlume.config"

  # Set n (0, 1, ...) has its services at 45000 + 20n .. + 5 and its
  # notification ports at 50000 + 500n .. + 499.
  local users=8
  local conf="$root/etc/sysctl.d/60-varlume-ports.conf"
  install -d -m 0755 "$root/etc/sysctl.d"
  cat > "$conf" <<CONF
# Varlume: the service ports and notification ports of the first $users users'
# port sets are kept for the programs that listen on them.
net.ipv4.ip_local_reserved_ports = 45000-$((45000 + 20 * users - 1)),50000-$((50000 + 500 * users - 1))
CONF
  chmod 0644 "$conf"
  if [ -n "$root" ]; then
    echo "Reserved ports written to $conf (not applied: VARLUME_SETUP_ROOT is set)"
  elif sysctl -q -p "$conf" >/dev/null 2>&1; then
    echo "Reserved ports applied: $conf"
  else
    echo "Reserved ports written to $conf; this system does not let them be applied now (a container?): they apply at the next boot." >&2
  fi
}

if [ "${1:-}" = "--machine-only" ]; then
  machine_part
  exit 0
fi

packages=(g++ cmake ninja-build pkg-config libssl-dev openssl libsqlite3-dev
          libgtest-dev libgmock-dev curl python3 chromium firefox-esr)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "${1:-}" = "--check" ] && [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them first with 'sudo scripts/setup.sh', then run this again as yourself." >&2
    exit 1
  fi

  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

if [ -z "${1:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    machine_part
  else
    sudo "$0" --machine-only
  fi
fi
