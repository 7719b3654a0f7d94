# posix-only: runs the generator script
# The demo devices' built-in configurations are exactly what the converter makes of demo/*.xml.
docs=$(dirname "$0")/../../sim/velaflash
bash "$docs/demo/generate.sh" "$ZMR" | diff "$docs/demo_areas.inc" - && echo "demo areas up to date"
