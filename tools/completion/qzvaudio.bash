# bash completion for qzvaudio: commands, each command's options, the values of -D, -f and
# -t, and file names where the command takes files. Plain bash: needs nothing of the
# bash-completion package's helpers. Every option a --help lists stands here too (tests/tools
# checks it).

_qzvaudio_options() {
    case $1 in
        play) echo "-t --type -r --rate -c --channels -b --bits -f --format -d --duration
                    -D --device -l --list-devices -L --list-pcms --fast
                    -y --force -q --quiet -h --help" ;;
        record) echo "-d --duration -r --rate -c --channels -b --bits -f --format -t --type
                      -D --device -l --list-devices -L --list-pcms -y --force -q --quiet
                      -h --help" ;;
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
    # may stand before it. Readline splits "wav:PATH" and "virtual:MS" at the colon.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -[rcbfdntD] | --rate | --channels | --bits | --format | --frequency | --duration | \
                --count | --type | --device | :) ((i++)) ;;
            -*) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    if [[ $prev == : && ${COMP_WORDS[COMP_CWORD - 2]} == wav ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")  # -D wav:PATH
        return
    fi
    case $prev in
        -D | --device)
            if [[ $cur == wav:* ]]; then  # when readline keeps the colon in the word
                mapfile -t COMPREPLY < <(compgen -f -P wav: -- "${cur#wav:}")
                return
            fi
            mapfile -t COMPREPLY < <(compgen -W "default virtual wav:" -- "$cur")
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
                mapfile -t COMPREPLY < <(compgen -W "U8 S16_LE S24_3LE S32_LE cd dat" -- "$cur")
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
