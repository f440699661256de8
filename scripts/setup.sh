#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the two programs need, and what the README's
# install commands use; with --tests also what the tests and benchmarks need (the build asks
# for those only with M2_TESTS and M2_BENCH on). Safe to run again: apt-get skips what is
# already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libplist-dev libsecret-1-dev libpugixml-dev libglib2.0-dev libicu-dev uuid-dev
  libxss-dev libx11-dev
  desktop-file-utils shared-mime-info
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev libssl-dev openssl
    gnome-keyring dbus-daemon dbus-x11 libsecret-tools xvfb xauth xdotool
    python3 python3-cryptography libxml2-utils coreutils util-linux passwd
    ccache openbox gcr locales
    bindfs ntfs-3g exfat-fuse exfatprogs fusefat dosfstools
    acl attr openssh-server openssh-client sshfs gvfs-backends gvfs-fuse gvfs-daemons
    xclip xterm
    at-spi2-core python3-pyatspi
    libreoffice-writer
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  # Said plainly, not as "sudo: command not found".
  {
    echo "These Debian packages are missing: ${missing[*]}"
    echo "Installing them needs root, and sudo is not installed for this user. As root, run:"
    echo "  apt-get install --no-install-recommends ${missing[*]}"
    echo "(or install sudo and add this user to the group sudo), then run this command again."
  } >&2
  exit 1
fi

if [ ${#missing[@]} -gt 0 ]; then
  # The variable is an argument of sudo, which would otherwise drop it from apt's environment.
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  [ "$(id -u)" -eq 0 ] || apt=(sudo DEBIAN_FRONTEND=noninteractive apt-get)
  "${apt[@]}" update
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi

# The tests read numbers in locales that write a decimal comma.
if [ "${1:-}" = "--tests" ]; then
  for name in de_DE fr_FR; do
    locale -a 2>/dev/null | grep -qix "$name.utf-\?8" ||
      "${as_root[@]}" localedef -i "$name" -c -f UTF-8 "$name.UTF-8" ||
      echo "Could not make the locale $name.UTF-8: the tests in it are skipped." >&2
  done
fi
