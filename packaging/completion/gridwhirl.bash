# bash completion for gridwhirl. The commands and options come from the
# program's own --help, so they never drift from what it accepts.

# The names under one heading of a help text: options are the lines that
# start with a dash, commands those indented by exactly two spaces; deeper
# lines go on with a wrapped description.
_gridwhirl_help_words() {
    # $1: the gridwhirl to ask; $2: "commands" or "options"; $3: a command, or empty
    local section=Options
    [[ $2 == commands ]] && section=Subcommands
    "$1" ${3:+"$3"} --help 2>/dev/null |
        sed -n "/^$section:\$/,/^[A-Za-z]*:\$/p" |
        awk '/^ +-|^  [a-z]/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

_gridwhirl() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
    local program="${COMP_WORDS[0]}" command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            -*) ;;
            *) command="${COMP_WORDS[i]}"; break ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(_gridwhirl_help_words "$program" options)" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_gridwhirl_help_words "$program" commands)" -- "$cur")
        fi
        return
    fi

    case "$prev" in
        --plugin)
            mapfile -t COMPREPLY < <(compgen -f -X '!*.svp' -- "$cur"; compgen -d -- "$cur")
            return ;;
        --settings|--from|--report|--now-playing|--cover|--background|--thumbnail)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        -o|--output|--start|--duration|--at|--size|--fps|--codec|--crf|--preset|--tune|--audio-bitrate|--click|--set|--smoothing|--min-db|--max-db|--look|--supersample|--range|--layout|--title|--artist|--thumbnail-at|--av-offset|--device|--shard|--bitrate|--window|--retries)
            # A value of the user's own: offer files only where it is one.
            [[ $prev == -o || $prev == --output ]] && mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_gridwhirl_help_words "$program" options "$command")" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -o filenames -F _gridwhirl gridwhirl
