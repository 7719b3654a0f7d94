#!/usr/bin/env bash
# Installs the Debian packages the build, tests and tools need, when missing.
# With package names, installs those instead (without recommended extras).
# What the build needs belongs in debian/control's Build-Depends too.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libxml2-dev libssl-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          python3 python3-pytest libcpp-httplib-dev
          chromium chromium-driver python3-selenium
          python3-venv python3-dbusmock libsystemd-dev dbus-daemon scdoc
          systemd bash-completion man-db debhelper dh-python lintian fakeroot)
extra=()
if [ $# -gt 0 ]; then
  packages=("$@")
  extra=(--no-install-recommends)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 "$@"; }
  apt_get update -qq
  apt_get install -y -qq "${extra[@]}" "${missing[@]}" >/dev/null
fi
