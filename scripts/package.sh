#!/usr/bin/env bash
# Builds the Debian packages from this tree (debian/) into build-deb/, then
# checks them with lintian: any error fails.
#   scripts/package.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
out=$(realpath -m "${1:-build-deb}")
# The version has one source, project() in CMakeLists.txt; the changelog follows it.
version=$(sed -nE 's/^project\(zmrlib VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
changelog=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$changelog" ]; then
  echo "package: debian/changelog says $changelog, CMakeLists.txt $version: add a changelog entry (dch -v $version)" >&2
  exit 1
fi
# dpkg-buildpackage writes beside the source folder: build from a copy of the
# tree (what git tracks or would track, as it is now) inside the output folder.
rm -rf "$out" && mkdir -p "$out/zmrlib-$version"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done | tar --null -T - -cf - | tar -xf - -C "$out/zmrlib-$version"
options="noddebs parallel=$(nproc)${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
(cd "$out/zmrlib-$version" && DEB_BUILD_OPTIONS="$options" \
   dpkg-buildpackage -b -us -uc --no-sign >"$out/build.log" 2>&1) || { tail -40 "$out/build.log" >&2; exit 1; }
rm -rf "$out/zmrlib-$version"
lintian --fail-on error --tag-display-limit 0 "$out"/*.changes | tee "$out/lintian.log"
ls "$out"/*.deb
