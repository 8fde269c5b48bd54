# bash completion of kvo-tool: its commands, each command's flags and the values a flag takes,
# folders and *.kvo files for a database (PATH, NEW), any file for FILE and SCRIPT. The
# commands and their synopses come from `kvo-tool --help` of the kvo-tool being completed, so
# a new command completes as soon as the program knows it.

# The synopses of kvo-tool, "COMMAND ARGUMENTS" a line, asked once per shell and program.
_kvo_tool_synopses() {
    local program=$1
    if [[ ${_kvo_tool_program-} != "$program" ]]; then
        _kvo_tool_help=$("$program" --help 2>/dev/null |
            sed -n 's/^\(usage:\)\{0,1\} *kvo-tool \([^ ]*\)/\2/p')
        _kvo_tool_program=$program
    fi
    printf '%s\n' "$_kvo_tool_help"
}

_kvo_tool_databases() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1"; compgen -f -X '!*.kvo' -- "$1")
}

_kvo_tool_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

_kvo_tool() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local synopses commands synopsis
    synopses=$(_kvo_tool_synopses "${COMP_WORDS[0]}")
    commands=$(cut -d' ' -f1 <<<"$synopses")
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help" -- "$cur")
        return
    fi
    case ${COMP_WORDS[1]} in
    help | --help | -h)
        ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
        ;;
    esac
    synopsis=$(grep -m1 -- "^${COMP_WORDS[1]} " <<<"$synopses")
    [[ -n $synopsis ]] || return

    # The synopsis read: its positional arguments in order, its flags, and what each flag
    # that takes a value takes (the word after it within its brackets: [-o FILE],
    # [--format dot|svg|png]).
    local -a words positional=() flags=()
    local -A takes=()
    local i word
    read -ra words <<<"$synopsis"
    for ((i = 1; i < ${#words[@]}; i++)); do
        word=${words[i]#[}
        if [[ $word == -* ]]; then
            flags+=("${word%]}")
            if [[ $word != *\] ]] && ((i + 1 < ${#words[@]})) && [[ ${words[i + 1]} != "|" ]]; then
                i=$((i + 1))
                takes[$word]=${words[i]%]}
            fi
        elif [[ $word != "|" ]]; then
            positional+=("${word%]}")
        fi
    done

    if [[ $prev == -* && -n ${takes[$prev]+x} ]]; then
        case ${takes[$prev]} in
        *"|"*) mapfile -t COMPREPLY < <(compgen -W "${takes[$prev]//|/ }" -- "$cur") ;;
        FILE) _kvo_tool_files "$cur" ;;
        esac
        return
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${flags[*]}" -- "$cur")
        return
    fi
    # The positional argument at the cursor: count the words before it that are neither flags
    # nor their values.
    local n=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            n=$((n + 1))
        elif [[ -n ${takes[${COMP_WORDS[i]}]+x} ]]; then
            i=$((i + 1))
        fi
    done
    case ${positional[n]-} in
    PATH | NEW) _kvo_tool_databases "$cur" ;;
    FILE | SCRIPT) _kvo_tool_files "$cur" ;;
    esac
}

complete -F _kvo_tool kvo-tool
