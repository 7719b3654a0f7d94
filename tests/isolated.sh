#!/usr/bin/env bash
# Runs a command with private machine-wide names (see support/isolation.h): its
# own network namespace for the helper service's socket and its own /dev/shm
# for the device-list mutex and event. Where the system allows no namespaces
# the command runs as it is, sharing the names (its test then holds the ctest
# resource lock zmr_machine_wide).
set -u
inner='mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"'
for how in "" "--user --map-root-user"; do
  # shellcheck disable=SC2086
  if unshare $how --net --mount --propagation private true 2>/dev/null; then
    exec unshare $how --net --mount --propagation private bash -c "$inner" isolated "$@"
  fi
done
echo "isolated.sh: no namespaces here; the machine-wide names are shared" >&2
exec "$@"
