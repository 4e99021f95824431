# fish completion for gridwhirl. The commands and options come from the
# program's own --help, so they never drift from what it accepts.

# The names under one heading of a help text: options are the lines that
# start with a dash, commands those indented by exactly two spaces; deeper
# lines go on with a wrapped description.
function __gridwhirl_help_words --argument-names section command
    set -l program (commandline -opc)[1]
    $program $command --help 2>/dev/null |
        sed -n "/^$section:\$/,/^[A-Za-z]*:\$/p" |
        awk '/^ +-|^  [a-z]/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
end

function __gridwhirl_command
    set -l words (commandline -opc)
    for word in $words[2..-1]
        if not string match -q -- '-*' $word
            echo $word
            return 0
        end
    end
    return 1
end

complete -c gridwhirl -f -n 'not __gridwhirl_command' -a '(__gridwhirl_help_words Subcommands)'
complete -c gridwhirl -n 'not __gridwhirl_command; and string match -q -- "-*" (commandline -ct)' \
    -a '(__gridwhirl_help_words Options)'
complete -c gridwhirl -n '__gridwhirl_command; and string match -q -- "-*" (commandline -ct)' \
    -a '(__gridwhirl_help_words Options (__gridwhirl_command))'
