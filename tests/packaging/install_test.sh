#!/usr/bin/env bash
# Installs the built Debian packages into a throwaway root (an overlay over /
# in a private mount namespace, so the machine itself is never changed), runs
# the main job from the installed files, pip-installs the Python package's
# source folder into a fresh virtual environment, then removes the packages
# and checks that they leave nothing behind.
#   tests/packaging/install_test.sh [DEB_DIR]   (default build-deb; needs root)
set -euo pipefail
cd "$(dirname "$0")/../.."
debs=$(realpath "${1:-build-deb}")
ls "$debs"/*.deb >/dev/null
if [ "${ZMR_IN_THROWAWAY_ROOT:-}" != 1 ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # The namespace's mounts vanish with it; the scratch folder goes afterwards.
  unshare --mount --propagation private env ZMR_IN_THROWAWAY_ROOT=1 ZMR_SCRATCH="$scratch" "$0" "$debs"
  exit $?
fi

scratch=$ZMR_SCRATCH root=$ZMR_SCRATCH/root
mount -t tmpfs tmpfs "$scratch"
mkdir -p "$scratch"/{upper,work,root}
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
for d in proc sys dev; do mount --rbind "/$d" "$root/$d"; done
mount -t tmpfs tmpfs "$root/tmp"
mkdir -p "$root/tmp/debs" "$root/tmp/src"
cp "$debs"/*.deb "$root/tmp/debs/"
cp -r include src python CMakeLists.txt "$root/tmp/src/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root ZMR_SIM_HOME=/tmp/sim LC_ALL=C.UTF-8 "$@"; }
step() { echo "== $*"; }

packages=(libzmr8 libzmr-dev zmrlib-tools zmrlib-sim python3-zmrlib)
step "install ${packages[*]}"
in_root sh -c 'dpkg -i /tmp/debs/*.deb' >/dev/null
step "zmr discover"
out=$(in_root zmr discover)
printf '%s\n' "$out"
[ "$(grep -cE '^2012345[0-9]{6} ' <<<"$out")" -ge 3 ] || { echo "zmr discover found no demo devices"; exit 1; }
step "python3 -c 'import zmrlib'"
in_root /usr/bin/python3 -c 'import zmrlib; devices = zmrlib.discover(); print(zmrlib.__version__, len(devices), "devices"); assert len(devices) >= 3'
step "the library and its private folders"
in_root ldd /usr/bin/zmr | grep -E 'libzmr|veladll|svcmgr'
in_root sh -c 'readelf -d /usr/lib/*/libzmr.so.8 | grep -E "SONAME|RUNPATH"'
step "man pages, completion, unit"
for page in zmr zmr-enumsrv zmrlib; do in_root man -w "$page"; done
in_root bash -c 'source /usr/share/bash-completion/bash_completion; source /usr/share/bash-completion/completions/zmr
  COMP_WORDS=(zmr con); COMP_CWORD=1; COMP_LINE="zmr con"; COMP_POINT=7; _zmr; [ "${COMPREPLY[*]}" = config ]'
in_root systemd-analyze verify /lib/systemd/system/zmr-enumsrv.service
step "a consumer through pkg-config"
printf '#include <zmrlib.h>\n#include <stdio.h>\nint main(void) { printf("%%u\\n", zmrGetVersion()); return 0; }\n' >"$root/tmp/c.c"
in_root sh -c 'cc -std=c99 /tmp/c.c -o /tmp/c $(pkg-config --cflags --libs zmrlib) && /tmp/c'
step "pip install of the source folder into a fresh virtual environment"
in_root sh -c 'dpkg --purge python3-zmrlib >/dev/null && python3 -m venv --system-site-packages /tmp/venv &&
  cd /tmp && /tmp/venv/bin/pip install -q --no-index --no-build-isolation /tmp/src/python &&
  /tmp/venv/bin/python -c "import zmrlib; print(zmrlib.__file__, len(zmrlib.discover()), \"devices\")"'

step "remove"
in_root dpkg --purge "${packages[@]:0:4}" >/dev/null
# What the installation left: nothing but dpkg's and the loader's bookkeeping
# (and the run-time files of the tools run above).
left=$(cd "$scratch/upper" && find . -mindepth 1 \( -type f -o -type l -o -type c \) \
  | grep -vE '^\./(tmp|root|run|var/lib/dpkg|var/log|var/cache/(debconf|man|ldconfig)|etc/ld\.so\.cache)(/|$)' || true)
if [ -n "$left" ]; then
  echo "left behind after removal:"
  printf '%s\n' "$left"
  exit 1
fi
in_root sh -c '! command -v zmr' >/dev/null
echo "packages: installed, ran, removed cleanly"
