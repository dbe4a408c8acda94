# bash completion for scoutrel-cli: commands, options, and the MAC addresses that the last
# `scoutrel-cli search` found (it keeps them in $XDG_CACHE_HOME/Scoutrel/macs).

# The MACs of the last search, checked line by line: the file is only a cache.
_scoutrel_cli_cached_macs()
{
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/Scoutrel/macs line
    [[ -r $cache ]] || return 0
    while IFS= read -r line; do
        [[ $line =~ ^[0-9a-f]{2}(:[0-9a-f]{2}){5}$ ]] && printf '%s\n' "$line"
    done <"$cache"
}

# The network interfaces, those whose names compgen can take as they are.
_scoutrel_cli_interfaces()
{
    local path name
    for path in /sys/class/net/*; do
        name=${path##*/}
        [[ $name =~ ^[A-Za-z0-9._@-]+$ ]] && printf '%s\n' "$name"
    done
}

_scoutrel_cli()
{
    local cur prev words cword
    _init_completion -n : || return

    local commands="search watch check note verify set-lan apply-plan default-check set-account
        disks format cloud-status cloud-enable portal-info cloud-account cloud-register cameras
        camera-add camera-del report trust"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    # Per command: its options, those that take a value, and how many MACs it takes
    # (1 exactly, ? at most one, * any number, 0 none; file: one file instead).
    local scope="--interface --local-address --target"
    local http="--user --password-stdin $scope --verbose --help"
    local options valued="--user" macs=1
    case ${words[1]} in
        search)
            options="--json --csv --known --prometheus $scope --receive-timeout-ms --verbose --help"
            valued="--receive-timeout-ms --prometheus" macs=0 ;;
        watch)
            options="--json --interval --passes --prometheus $scope --receive-timeout-ms --verbose
                --help"
            valued="--interval --passes --prometheus --receive-timeout-ms" macs=0 ;;
        check)
            options="--expect --warning --critical $scope --receive-timeout-ms --help"
            valued="--expect --warning --critical --receive-timeout-ms" macs=0 ;;
        note) options="--clear --help" valued="" ;;
        verify) options="--user --password-stdin $scope --help" ;;
        set-lan)
            options="--dhcp --ip --netmask --gateway --free-address --wait --user --password-stdin
                $scope --help"
            valued="--ip --netmask --gateway --user" ;;
        apply-plan)
            options="--dry-run --json --parallel --user --password-stdin $scope --help"
            valued="--parallel --user" macs=file ;;
        default-check) options="--json $scope --help" valued="" macs="*" ;;
        set-account)
            options="--all-default --user --new-user --new-password-stdin --generate --out
                --password-stdin --allow-plain --json $scope --help"
            valued="--user --new-user --out" macs="*" ;;
        disks | portal-info) options="$http --json" ;;
        format) options="$http --disk --yes" valued="--user --disk" ;;
        cloud-status) options="$scope --json --verbose --help" valued="" macs="*" ;;
        cloud-enable) options="$http" ;;
        cloud-account) options="$http --fingerprint --email" valued="--user --fingerprint --email" ;;
        cloud-register)
            options="$http --email --sign-up --first --last --wizard-version --lang --portal --yes"
            valued="--user --email --first --last --wizard-version --lang --portal" ;;
        cameras)
            options="$http --json --fingerprint --show-passwords" valued="--user --fingerprint" ;;
        camera-add)
            options="$http --fingerprint --slot --camera --camera-user --camera-password-stdin"
            valued="--user --fingerprint --slot --camera --camera-user" ;;
        camera-del) options="$http --slot" valued="--user --slot" ;;
        report) options="$http --html --csv" valued="--user --html --csv" macs="*" ;;
        trust) options="--forget --help" valued="" macs="?" ;;
        *) return ;;
    esac

    # Every command takes the search's narrowing. Testing only, not offered, but its value is
    # skipped like any other: --time-scale-ms-per-second.
    valued="$valued $scope --time-scale-ms-per-second"

    # The value of an option: the disk slots, the interfaces and files are known here.
    if [[ " $valued " == *" $prev "* ]]; then
        case $prev in
            --disk) COMPREPLY=($(compgen -W "1 2" -- "$cur")) ;;
            --interface) COMPREPLY=($(compgen -W "$(_scoutrel_cli_interfaces)" -- "$cur")) ;;
            --out | --expect | --prometheus) _filedir ;;
        esac
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Count the MACs already given: words that are neither options nor option values.
    local i given=0
    for ((i = 2; i < cword; i++)); do
        if [[ ${words[i]} == -* ]]; then
            [[ " $valued " == *" ${words[i]} "* ]] && ((i++))
        else
            ((given++))
        fi
    done
    case $macs in
        0) return ;;
        1 | \?) ((given >= 1)) && return ;;
        file)
            ((given >= 1)) || _filedir
            return ;;
    esac
    COMPREPLY=($(compgen -W "$(_scoutrel_cli_cached_macs)" -- "$cur"))
    __ltrim_colon_completions "$cur"
} &&
    complete -F _scoutrel_cli scoutrel-cli
