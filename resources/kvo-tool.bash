# bash completion of kvo-tool: its commands, each command's flags and the values a flag takes,
# *.kvo files for PATH and any file for the other file arguments. The commands and their
# synopses come from `kvo-tool --help` of the kvo-tool being completed, so a new command
# completes as soon as the program knows it.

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

# The words of a synopsis without their brackets, one a line.
_kvo_tool_words() {
    local -a words
    read -ra words <<<"$1"
    local word
    for word in "${words[@]}"; do
        word=${word#[}
        printf '%s\n' "${word%]}"
    done
}

_kvo_tool() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local synopses commands synopsis value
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

    # What a flag takes is the word after it: choices (--format dot|svg|png), a FILE, or a
    # number or name, for which there is nothing to offer.
    if [[ $prev == -* ]]; then
        value=$(_kvo_tool_words "$synopsis" | grep -A1 -x -- "$prev" | sed -n '2{/^[^-|]/p}')
        case $value in
        *"|"*)
            mapfile -t COMPREPLY < <(compgen -W "${value//|/ }" -- "$cur")
            return
            ;;
        FILE)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        ?*) return ;;
        esac
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_kvo_tool_words "$synopsis" | grep -- '^-')" \
            -- "$cur")
        return
    fi
    # PATH, the database, comes first: folders and *.kvo files; any file after it.
    compopt -o filenames 2>/dev/null
    if ((COMP_CWORD == 2)); then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.kvo' -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _kvo_tool kvo-tool
