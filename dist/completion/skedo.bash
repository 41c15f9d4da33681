# bash completion of skedo(1): its commands, each command's options, and the
# names of the running agent's events (asked of the agent with skedo list;
# none when it is not running). Installed as
# share/bash-completion/completions/skedo.

_skedo_commands="list show add modify delete next check status history log run stop enable disable edit import export gate env skip pause resume help"

# The agent's event names that begin as the word does, each quoted as the
# shell reads it back, one a line.
_skedo_names() {
    local cur=$1 name quoted
    while IFS= read -r name; do
        printf -v quoted '%q' "$name"
        [[ $quoted == "$cur"* ]] && printf '%s\n' "$quoted"
    done < <(skedo list 2>/dev/null)
}

_skedo() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$_skedo_commands --help --version" -- "$cur")
        return
    fi
    local command=${COMP_WORDS[1]} options=""
    case $command in
        list | status) options="--json" ;;
        show) options="--all --explain --json" ;;
        add | modify) options="--explain" ;;
        next) options="-n --count --from --file --clock --json" ;;
        check) options="--database --explain" ;;
        history) options="-n --count --json" ;;
        log) options="--run" ;;
        run) options="--wait" ;;
        import) options="--dry-run --force" ;;
        export) options="--to --dir --force --gate --image --skedo" ;;
        gate) options="--at --file" ;;
        skip) options="--next" ;;
        pause) options="--until" ;;
        help)
            mapfile -t COMPREPLY < <(compgen -W "$_skedo_commands" -- "$cur")
            return
            ;;
    esac
    case $prev in
        --file)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --clock)
            mapfile -t COMPREPLY < <(compgen -W "standard local" -- "$cur")
            return
            ;;
        --to)
            mapfile -t COMPREPLY < <(compgen -W "systemd kubernetes crontab" -- "$cur")
            return
            ;;
        --dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --image | --at | --skedo) return ;;
        -n | --count | --from | --run | --until) return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
        return
    fi
    # Operands before this word, options and their values left out.
    local operands=0 i
    for ((i = 2; i < COMP_CWORD; ++i)); do
        case ${COMP_WORDS[i]} in
            -n | --count | --from | --file | --clock | --run | --until | --to | --dir | --image | --at | --skedo) ((++i)) ;;
            -*) ;;
            *) ((++operands)) ;;
        esac
    done
    case $command in
        show | delete | status | stop | enable | disable | resume | export)
            mapfile -t COMPREPLY < <(_skedo_names "$cur") ;;
        next | history | log | run | env | skip | pause | gate)
            ((operands == 0)) && mapfile -t COMPREPLY < <(_skedo_names "$cur") ;;
        modify)
            if ((operands == 0)); then
                mapfile -t COMPREPLY < <(_skedo_names "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            ;;
        add | check | import)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
}

complete -F _skedo skedo
