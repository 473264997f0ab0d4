# bash completion for qzvaudio: commands, each command's options, the values of -D, -f and
# -t, and file names where the command takes files. Plain bash: needs nothing of the
# bash-completion package's helpers. Every option a --help lists stands here too (tests/tools
# checks it).

_qzvaudio_options() {
    case $1 in
        play) echo "-t --type -r --rate -c --channels -b --bits -f --format -d --duration
                    -D --device -l --list-devices -L --list-pcms --fast
                    -y --force -q --quiet -v --verbose -h --help" ;;
        record) echo "-d --duration -r --rate -c --channels -b --bits -f --format -t --type
                      -D --device -l --list-devices -L --list-pcms -y --force -q --quiet
                      -v --verbose -h --help" ;;
        tone) echo "-f --frequency -d --duration -r --rate -c --channels -b --bits -D --device
                    --fast -y --force -q --quiet -h --help" ;;
        loop) echo "-d --duration -r --rate -c --channels -b --bits -D --device -q --quiet
                    -h --help" ;;
        latency) echo "-n --count -r --rate -c --channels -b --bits -D --device -q --quiet
                       -h --help" ;;
        devices) echo "-D --device -l --list-devices -L --list-pcms -h --help" ;;
        *) echo "-h --help -V --version -l --list-devices -L --list-pcms" ;;
    esac
}

_qzvaudio() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="play record tone loop latency devices"
    local command="" word i
    # The command is the first word that is neither an option nor an option's value; options
    # may stand before it. Readline splits "--device=DEV" at the equals sign and "wav:PATH"
    # and "virtual:MS" at the colon, each its own word.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -[rcbfdntD] | --rate | --channels | --bits | --format | --frequency | --duration | \
                --count | --type | --device)
                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
                ((i++))
                ;;
            :) ((i++)) ;;
            -*) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    # Right after a separator the word being completed is the separator itself, and what
    # readline replaces is the empty text after it.
    local -a w=("${COMP_WORDS[@]}")
    local c=$COMP_CWORD
    if [[ (${w[c]} == : && ${w[c - 1]} == wav) || (${w[c - 1]} == : && ${w[c - 2]} == wav) ]]; then
        [[ $cur == : ]] && cur=""
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")  # -D wav:PATH
        return
    fi
    if [[ $cur == = ]]; then
        cur=""  # --device=
    elif [[ $prev == = ]]; then
        prev=${w[c - 2]}  # --device=vi
    fi
    case $prev in
        -D | --device)
            if [[ $cur == wav:* ]]; then  # when readline keeps the colon in the word
                mapfile -t COMPREPLY < <(compgen -f -P wav: -- "${cur#wav:}")
                return
            fi
            # The tool's own devices, and ALSA's names as the tool lists them.
            local names
            names=$("${COMP_WORDS[0]}" -L 2>/dev/null | grep -v -e '^ ' -e '^virtual' -e '^wav:')
            mapfile -t COMPREPLY < <(compgen -W "default virtual wav: $names" -- "$cur")
            [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null
            return
            ;;
        -t | --type)
            if [[ $command == record ]]; then
                mapfile -t COMPREPLY < <(compgen -W "wav flac ogg aiff au raw" -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -W "raw wav" -- "$cur")
            fi
            return
            ;;
        -f | --format | --frequency)
            if [[ $command == tone || $prev == --frequency ]]; then
                COMPREPLY=()
            else
                # Any case, as -f takes them: in the case the word was begun in.
                local formats="U8 S8 S16_LE S16_BE S24_3LE S24_3BE S32_LE S32_BE FLOAT_LE FLOAT_BE
                               FLOAT64_LE FLOAT64_BE cd dat"
                [[ $cur == [a-z]* ]] && formats=${formats,,}
                [[ $cur == [A-Z]* ]] && formats=${formats^^}
                mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
            fi
            return
            ;;
        -[rcbdn] | --rate | --channels | --bits | --duration | --count)
            COMPREPLY=()
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_qzvaudio_options "$command")" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    elif [[ $command == play || $command == record ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
        COMPREPLY=()
    fi
}

complete -o filenames -F _qzvaudio qzvaudio
