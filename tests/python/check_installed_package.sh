#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses the installed package with
# nothing but its folder on the path: the library is found beside it.
set -euo pipefail
build=$1 python=$2 sitedir=$3 work=$4
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
mkdir -p "$work/sim"
cd "$work"
env -u PYTHONPATH -u ZMRLIB_LIBRARY PYTHONPATH="$work/prefix/$sitedir" ZMR_SIM_HOME="$work/sim" \
  "$python" -c 'import zmrlib; print(zmrlib.__file__); print(zmrlib.discover())' >out.txt
grep -q "^$work/prefix/$sitedir/zmrlib/__init__.py$" out.txt
grep -q "Device(ean=" out.txt
grep -q '^LIBRARY = "\.\./' "$work/prefix/$sitedir/zmrlib/_location.py"
test -f "$work/prefix/$sitedir/zmrlib/py.typed"
# The installed tree moves as a whole.
mv "$work/prefix" "$work/moved"
env -u PYTHONPATH -u ZMRLIB_LIBRARY PYTHONPATH="$work/moved/$sitedir" ZMR_SIM_HOME="$work/sim" \
  "$python" -c 'import zmrlib; assert zmrlib.__version__ == "8.35", zmrlib.__version__'
echo "installed package ok"
