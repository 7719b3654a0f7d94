#!/usr/bin/env python3
"""Writes what follows from the zmr command tree (zmr --command-tree): the bash,
zsh and fish completions and the command list of the zmr(1) page.

    command_tree.py TREE.json bash|zsh|fish OUTPUT
    command_tree.py TREE.json man OUTPUT TEMPLATE   (@COMMANDS@ in TEMPLATE)
"""
import json
import re
import sys


def walk(app, path=()):
    """(path, app) for the root and every subcommand, depth first."""
    yield path, app
    for sub in app["subcommands"]:
        yield from walk(sub, path + (sub["name"],))


def value_kind(option):
    """How a value of the option completes: choices, files, channels, stored devices or nothing."""
    name = option.get("name", "")
    choices = re.search(r"\{([^}]*)\}", option["type"])
    if choices:
        return "choices", [c.split("->")[0] for c in choices.group(1).split(",")]
    if name == "CHANNEL" or option["type"].endswith(":CHANNEL"):
        return "channels", []
    if name == "DEVICE" and option["type"].endswith(":EAN:SERIAL"):
        return "stored", []
    if name in ("FILE", "AREA") or "--output" in option["names"]:
        return "files", []
    return "none", []


def flat(tree):
    """Per subcommand path: subcommands, option names, options with a value, positionals."""
    table = []
    for path, app in walk(tree):
        options = [o for o in app["options"] if not o["positional"]]
        table.append({
            "path": " ".join(path),
            "subs": [s["name"] for s in app["subcommands"]] + [a for s in app["subcommands"] for a in s["aliases"]],
            "options": [n for o in options for n in o["names"]],
            "valued": [(n, value_kind(o)) for o in options if o["takes_value"] for n in o["names"]],
            "positionals": [(value_kind(o), o["repeatable"]) for o in app["options"] if o["positional"]],
        })
    return table


def sh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def kind_word(kind):
    return kind[0] + (":" + ",".join(kind[1]) if kind[1] else "")


def shell_tables(table, declare):
    """Associative arrays keyed by subcommand path, shared by bash and zsh, as
    key-value lists (zsh keeps the quotes of a quoted key in name[key]=...)."""
    columns = {
        "_zmr_subs": lambda row: " ".join(row["subs"]),
        "_zmr_opts": lambda row: " ".join(row["options"]),
        "_zmr_valued": lambda row: " ".join(n + "=" + kind_word(k) for n, k in row["valued"]),
        "_zmr_pos": lambda row: " ".join(kind_word(k) + ("+" if r else "") for k, r in row["positionals"]),
    }
    lines = []
    for name, column in columns.items():
        lines.append(f"{declare} {name}=(")
        for row in table:
            key = ("zmr " + row["path"]).strip()  # bash allows no empty key
            lines.append(f"  {sh_quote(key)} {sh_quote(column(row))}")
        lines.append(")")
    return "\n".join(lines) + "\n"


# The walk over the words typed so far, the same in bash and zsh: sets
# _zmr_path (the subcommand path), _zmr_value_kind (when the word being
# completed is an option's value) and _zmr_npos (positionals already given).
SHELL_WALK = r'''
_zmr_walk() {
  local i w kind k n
  _zmr_path=zmr _zmr_value_kind="" _zmr_npos=0
  local -a typed
  typed=("$@")
  n=${#typed[@]}
  for ((i = 0; i < n; i++)); do
    w=${typed[i]}
    if [[ -n $_zmr_value_kind ]]; then _zmr_value_kind=""; continue; fi
    kind=""
    for k in ${_zmr_valued[$_zmr_path]}; do
      [[ ${k%%=*} == "$w" ]] && kind=${k#*=}
    done
    if [[ -n $kind ]]; then _zmr_value_kind=$kind; continue; fi
    [[ $w == -* ]] && continue
    if [[ $_zmr_npos -eq 0 && " ${_zmr_subs[$_zmr_path]} " == *" $w "* ]]; then
      _zmr_path="$_zmr_path $w"
      continue
    fi
    _zmr_npos=$((_zmr_npos + 1))
  done
}

# The candidates of one kind of value, one per line.
_zmr_values() {
  case $1 in
    choices:*) local c=${1#choices:}; printf '%s\n' ${c//,/ } ;;
    channels) command zmr channels 2>/dev/null | awk 'NR > 1 { print $1 }' ;;
    stored) command zmr stored 2>/dev/null | awk 'NR > 1 { print $1 ":" $2 }' ;;
  esac
}

# The kind of the positional after those given (the last may repeat).
_zmr_positional_kind() {
  local -a kinds
  kinds=(${_zmr_pos[$_zmr_path]})
  local n=${#kinds[@]}
  ((n == 0)) && return
  if ((_zmr_npos < n)); then
    printf '%s' "${kinds[_zmr_npos]%+}"
  elif [[ ${kinds[n - 1]} == *+ ]]; then
    printf '%s' "${kinds[n - 1]%+}"
  fi
}
'''

BASH_MAIN = r'''
_zmr() {
  local cur
  if declare -F _get_comp_words_by_ref >/dev/null; then
    local words cword
    _get_comp_words_by_ref -n := cur words cword
  else
    local -a words=("${COMP_WORDS[@]}")
    local cword=$COMP_CWORD
    cur=${words[cword]}
  fi
  local _zmr_path _zmr_value_kind _zmr_npos kind
  _zmr_walk "${words[@]:1:cword-1}"
  COMPREPLY=()
  if [[ -n $_zmr_value_kind ]]; then
    kind=$_zmr_value_kind
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${_zmr_opts[$_zmr_path]}" -- "$cur"))
    return
  else
    kind=$(_zmr_positional_kind)
    if ((_zmr_npos == 0)) && [[ -n ${_zmr_subs[$_zmr_path]} ]]; then
      COMPREPLY=($(compgen -W "${_zmr_subs[$_zmr_path]}" -- "$cur"))
    fi
  fi
  case $kind in
    files) compopt -o filenames 2>/dev/null; COMPREPLY+=($(compgen -f -- "$cur")) ;;
    none | "") ;;
    *) COMPREPLY+=($(compgen -W "$(_zmr_values "$kind")" -- "$cur")) ;;
  esac
  if declare -F __ltrim_colon_completions >/dev/null; then __ltrim_colon_completions "$cur"; fi
}
complete -F _zmr zmr
'''

ZSH_MAIN = r'''
_zmr() {
  local _zmr_path _zmr_value_kind _zmr_npos kind
  _zmr_walk "${(@)words[2,CURRENT-1]}"
  local cur=${words[CURRENT]}
  if [[ -n $_zmr_value_kind ]]; then
    kind=$_zmr_value_kind
  elif [[ $cur == -* ]]; then
    compadd -- ${=_zmr_opts[$_zmr_path]}
    return
  else
    kind=$(_zmr_positional_kind)
    if ((_zmr_npos == 0)) && [[ -n ${_zmr_subs[$_zmr_path]} ]]; then
      compadd -- ${=_zmr_subs[$_zmr_path]}
    fi
  fi
  case $kind in
    files) _files ;;
    none | "") ;;
    *) compadd -- ${(f)"$(_zmr_values $kind)"} ;;
  esac
}
'''


def bash(table):
    return ("# bash completion for zmr, generated from its command tree; do not edit.\n"
            + shell_tables(table, "declare -gA") + SHELL_WALK + BASH_MAIN)


def zsh(table):
    return ("#compdef zmr\n# zsh completion for zmr, generated from its command tree; do not edit.\n"
            + shell_tables(table, "typeset -gA")
            # The shared functions are written for bash: ksh emulation gives
            # them its arrays (from 0) and word splitting.
            + SHELL_WALK.replace("() {\n", "() {\n  emulate -L ksh\n")
            + ZSH_MAIN + '\n_zmr "$@"\n')


def fish(table):
    out = ["# fish completion for zmr, generated from its command tree; do not edit.",
           "complete -c zmr -f",
           "# The subcommand path typed so far: the words that name subcommands.",
           "function __zmr_path",
           "    set -l path",
           "    set -l words (commandline -opc)",
           "    for w in $words[2..-1]",
           "        switch \"$path:$w\""]
    for row in table:
        for sub in row["subs"]:
            out.append(f"            case {sh_quote(row['path'] + ':' + sub)}")
            out.append(f"                set path {' '.join(sh_quote(p) for p in (row['path'] + ' ' + sub).split())}")
    out += ["        end", "    end", "    echo $path", "end"]
    for row in table:
        cond = f"-n {sh_quote('test (__zmr_path) = ' + sh_quote(row['path']))}"
        if row["subs"]:
            out.append(f"complete -c zmr {cond} -a {sh_quote(' '.join(row['subs']))}")
        for n, kind in row["valued"]:
            flag = f"-l {n[2:]}" if n.startswith("--") else f"-s {n[1:]}"
            values = ""
            if kind[0] == "choices":
                values = f"-a {sh_quote(' '.join(kind[1]))}"
            elif kind[0] == "files":
                values = "-F"
            out.append(f"complete -c zmr {cond} {flag} -r {values}".rstrip())
        for n in row["options"]:
            if any(n == v for v, _ in row["valued"]):
                continue
            flag = f"-l {n[2:]}" if n.startswith("--") else f"-s {n[1:]}"
            out.append(f"complete -c zmr {cond} {flag}")
        for kind, _ in row["positionals"]:
            if kind[0] == "channels":
                out.append(f"complete -c zmr {cond} -a '(zmr channels 2>/dev/null | awk \"NR > 1 {{ print \\$1 }}\")'")
            elif kind[0] == "stored":
                out.append(f"complete -c zmr {cond} -a '(zmr stored 2>/dev/null | awk \"NR > 1 {{ print \\$1 \\\":\\\" \\$2 }}\")'")
            elif kind[0] == "files":
                out.append(f"complete -c zmr {cond} -F")
            elif kind[0] == "choices":
                out.append(f"complete -c zmr {cond} -a {sh_quote(' '.join(kind[1]))}")
    return "\n".join(out) + "\n"


def usage(app, path):
    """One synopsis line: zmr PATH [OPTIONS] POSITIONALS."""
    words = ["zmr"] + list(path)
    if app["subcommands"]:
        words.append("SUBCOMMAND" if not any(o["positional"] for o in app["options"]) else "[SUBCOMMAND]")
    for o in app["options"]:
        if o["positional"]:
            word = o["name"] + ("..." if o["repeatable"] else "")
            words.append(word if o["required"] else f"[{word}]")
    for o in app["options"]:
        if o["positional"] or "--help" in o["names"]:
            continue
        name = o["names"][-1]
        if o["takes_value"]:
            name += " " + (o["type"].split(":", 1)[-1] if ":" in o["type"] and "{" not in o["type"] else "VALUE")
            if "{" in o["type"]:
                name = o["names"][-1] + " " + "|".join(value_kind(o)[1])
        words.append(name if o["required"] else f"[{name}]")
    return " ".join(words)


def man(tree):
    """The COMMANDS section of zmr(1) in scdoc: every subcommand with its synopsis and options."""
    out = []
    for path, app in walk(tree):
        if not path:
            continue
        out.append(f"*{' '.join(path)}*")
        out.append(f"\t{app['description']}" if app["description"] else "\t")
        out.append("")
        synopsis = usage(app, path).replace("_", "\\_").replace("*", "\\*")
        out.append(f"\t_{synopsis}_")
        out.append("")
        for o in app["options"]:
            if o["positional"] or "--help" in o["names"]:
                continue
            out.append(f"\t*{', '.join(o['names'])}*: {o['description']}")
            out.append("")
    return "\n".join(out) + "\n"


def main():
    tree_file, kind, output = sys.argv[1:4]
    with open(tree_file, encoding="utf-8") as f:
        tree = json.load(f)
    if kind == "man":
        with open(sys.argv[4], encoding="utf-8") as f:
            text = f.read().replace("@COMMANDS@\n", man(tree))
    else:
        text = {"bash": bash, "zsh": zsh, "fish": fish}[kind](flat(tree))
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
