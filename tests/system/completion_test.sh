#!/usr/bin/env bash
# Asks the generated bash completion for the words after a few prefixes, with
# and without the bash-completion helpers, and checks that the zsh and fish
# completions parse. Usage: completion_test.sh ZMR SHARE_DIR SIM_HOME
set -uo pipefail
zmr=$1 share=$2
export ZMR_SIM_HOME=$3 PATH="$(dirname "$zmr"):$PATH"
rm -rf "$ZMR_SIM_HOME"
printf '\n\n' | "$zmr" store 2012345200012:1001 >/dev/null || { echo "cannot store a demo device"; exit 1; }
cases=(
  "zmr con|config"
  "zmr |version error-text address hostname xml discover store stored channels config profile service device-status net wlan keys backup diff restore ui"
  "zmr config |get set edit info clear diff"
  "zmr config get -|-h --help -p --profile -o --output -j --json"
  "zmr config get |0 1 2"
  "zmr config get 0 --profile |"
  "zmr xml from-area a.bin --family |stormwing wirelink"
  "zmr xml from-area --family w|wirelink"
  "zmr net |test 0 1 2"
  "zmr net test |0 1 2"
  "zmr net test 0 |on off"
  "zmr net test 0 o|on off"
  "zmr device-status |2012345200012:1001"
  "zmr service st|status start stop"
  "zmr discover --address 192.0.2.255 --no|--no-stored"
  "zmr bogus |"
)
failures=0
check() {  # $1: label; then the cases, run in the current shell
  local label=$1 c line want got
  for c in "${cases[@]}"; do
    line=${c%%|*} want=${c#*|}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
    _zmr
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    want=$(printf '%s\n' $want | sort | xargs)
    if [ "$got" != "$want" ]; then
      echo "$label: '$line' completes to '$got', expected '$want'"
      failures=$((failures + 1))
    fi
  done
}
( source "$share/bash-completion/completions/zmr"; check plain; exit $failures ) || failures=$((failures + $?))
if [ -f /usr/share/bash-completion/bash_completion ]; then
  ( source /usr/share/bash-completion/bash_completion; source "$share/bash-completion/completions/zmr"
    check bash-completion; exit $failures ) || failures=$((failures + $?))
fi
if command -v zsh >/dev/null; then
  # zsh shares the walk over the typed words (its last line, the call, left out).
  zsh -c 'eval "$(sed "\$d" "$1")"
    _zmr_walk config get && [[ $_zmr_path == "zmr config get" && $(_zmr_positional_kind) == channels ]] &&
    _zmr_walk xml from-area a.bin --family && [[ $_zmr_value_kind == choices:stormwing,wirelink ]] &&
    _zmr_walk service && [[ ${_zmr_subs[$_zmr_path]} == "status start stop" ]] &&
    _zmr_walk net test 0 && [[ $(_zmr_positional_kind) == choices:on,off ]]' zsh "$share/zsh/_zmr" ||
    { echo "zsh: the walk over the typed words goes wrong"; failures=$((failures + 1)); }
fi
if command -v fish >/dev/null; then fish -n "$share/fish/zmr.fish" || failures=$((failures + 1)); fi
[ $failures -eq 0 ] && echo "completion: all cases pass"
exit $((failures > 0))
