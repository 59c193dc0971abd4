#!/bin/sh
# A real run on the machine the tests run on: the folder holds this machine's
# facts, under dash and under busybox sh, as root and as an ordinary user, and
# with nothing but busybox on PATH.
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"

# check_machine WHAT OUT: the files of OUT state what this machine states.
check_machine() {
    what=$1
    out=$2
    expect_folder_files "$what" "$out"

    first_line /proc/sys/kernel/hostname | expect_file "$what" "$out/hostname"
    uname -m | expect_file "$what" "$out/arch"
    # MemTotal is first and does not change while the machine runs.
    [ "$(head -n 1 "$out/mem")" = "$(head -n 1 /proc/meminfo)" ] || fail "$what: mem does not begin with this machine's MemTotal line"
    case $(head -n 1 "$out/mem") in MemTotal:*) ;; *) fail "$what: mem does not begin with MemTotal" ;; esac
    [ "$(grep -c '^processor' "$out/cpu")" = "$(grep -c '^processor' /proc/cpuinfo)" ] || fail "$what: cpu does not list this machine's processors"

    # One nic_ and one ip_ file for each interface, and no other.
    want=
    for net in /sys/class/net/*; do
        [ -e "$net" ] || continue
        name=${net##*/}
        want="$want$name "
        [ -f "$out/nic_$name" ] || fail "$what: no nic_$name"
        [ -f "$out/ip_$name" ] || fail "$what: no ip_$name"
        address=$(first_line "$net/address")
        if [ -n "$address" ] && [ -f "$out/ip_$name" ]; then
            grep -q -F "$address" "$out/ip_$name" || fail "$what: ip_$name does not show the address $address"
        fi
    done
    got_nic=
    for nic in "$out"/nic_*; do [ -e "$nic" ] && got_nic="$got_nic${nic##*/nic_} "; done
    [ "$got_nic" = "$want" ] || fail "$what: nic_ files for '$got_nic', interfaces are '$want'"

    # The column header comes first; every file system keeps its mount point
    # in field 6 (counted from 0), and / is among them.
    case $(head -n 1 "$out/logical_disk") in Filesystem*) ;; *) fail "$what: logical_disk does not begin with the header" ;; esac
    awk 'NR > 1 { if (NF < 7 || substr($7, 1, 1) != "/") bad = bad " " NR; if ($7 == "/") root = 1 }
         END { if (bad != "") print "lines" bad " have no mount point in field 6"; if (!root) print "/ is not listed" }' \
        "$out/logical_disk" >"$SCRATCH/problems"
    [ ! -s "$SCRATCH/problems" ] || fail "$what: logical_disk: $(cat "$SCRATCH/problems")"

    # Every whole disk listed is a block device of this machine with its size.
    while read -r line; do
        case $line in
            TYPE=\"disk\"*)
                kname=${line##*KNAME=\"}
                kname=${kname%\"}
                size=${line##*SIZE=\"}
                size=${size%%\"*}
                if [ ! -r "/sys/block/$kname/size" ]; then
                    fail "$what: physical_disk lists $kname, which /sys/block does not"
                elif [ "$size" != "$(($(first_line "/sys/block/$kname/size") * 512))" ]; then
                    fail "$what: physical_disk gives $kname $size bytes"
                fi
                ;;
            TYPE=\"*\"\ MODEL=\"*\"\ SIZE=\"*\"\ KNAME=\"*\") ;;
            *) fail "$what: physical_disk line not in pairs form: $line" ;;
        esac
    done <"$out/physical_disk"

    # Never a placeholder install time.
    if [ -e "$out/os_install_1" ]; then
        grep -q -x '[1-9][0-9]*' "$out/os_install_1" || fail "$what: os_install_1 is $(cat "$out/os_install_1")"
    fi
    if [ -e "$out/os_install_2" ]; then
        grep -q -x '\(199\|20[0-9]\)[0-9]\{11\}' "$out/os_install_2" || fail "$what: os_install_2 is $(cat "$out/os_install_2")"
    fi

    [ -s "$out/os" ] || fail "$what: os is empty"
    if grep -q -x 'ID=debian' /etc/os-release 2>/dev/null; then
        [ "$(head -n 1 "$out/os")" = "$(first_line /etc/debian_version)" ] || fail "$what: os does not begin with the Debian point release"
    fi
}

# check_packages WHAT OUT: the package list of a dpkg system.
check_packages() {
    # The ${...} fields are dpkg-query's.
    # shellcheck disable=SC2016
    installed=$(dpkg-query -W -f='${Status}\n' | awk '$3 != "config-files" && $3 != "not-installed"' | wc -l)
    [ "$(wc -l <"$2/app")" -eq "$installed" ] || fail "$1: app lists $(wc -l <"$2/app") packages, dpkg-query $installed"
    awk 'NF != 3 || index($3, $1 ":") != 1' "$2/app" | head -n 3 >"$SCRATCH/problems"
    [ ! -s "$SCRATCH/problems" ] || fail "$1: app lines without a name:architecture key: $(cat "$SCRATCH/problems")"
    grep -v -x '[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] install [^ ]*' "$2/app_install" |
        head -n 3 >"$SCRATCH/problems"
    [ ! -s "$SCRATCH/problems" ] || fail "$1: app_install lines out of shape: $(cat "$SCRATCH/problems")"
    last=$(awk '$3 == "install" { last = $1 " " $2 " install " $4 } END { print last }' /var/log/dpkg.log 2>/dev/null)
    if [ -n "$last" ]; then
        [ "$(tail -n 1 "$2/app_install")" = "$last" ] || fail "$1: app_install does not end with the newest install event"
    fi
}

first_line() {
    head -n 1 "$1" 2>/dev/null
}

dpkg_system=0
[ -f /var/lib/dpkg/status ] && command -v dpkg-query >/dev/null 2>&1 && dpkg_system=1

for env in system busybox-shell; do
    out=$SCRATCH/machine.$env
    collect "$env" "" "$out" --tar || fail "$env: exit status $?"
    check_machine "$env" "$out"
    [ "$dpkg_system" = 0 ] || check_packages "$env" "$out"
    # The archive beside the folder holds the folder's files.
    (cd "$out" && ls) | sed "s|^|machine.$env/|" >"$SCRATCH/expected-list"
    tar -tzf "$out.tar.gz" | grep -v '/$' | sort >"$SCRATCH/tar-list" || fail "$env: no readable $out.tar.gz"
    cmp -s "$SCRATCH/expected-list" "$SCRATCH/tar-list" || fail "$env: the archive does not hold the folder's files"
done

# Only busybox on PATH: lsblk, lspci, udevadm and the package tools are
# missing; sysfs stands in for lsblk, and every gap is named. The folder's
# name has a blank in it.
out="$SCRATCH/machine busybox only"
collect busybox "" "$out" || fail "busybox only: exit status $?"
check_machine "busybox only" "$out"
cmp -s "$out/os" "$SCRATCH/machine.system/os" || fail "busybox only: os differs from the run with the system's tools"
for gap in 'video (lspci is not installed)' 'app (no dpkg or rpm package database)'; do
    grep -q -F "not collected: $gap" "$out.stderr" || fail "busybox only: gap not reported: $gap"
done

# An ordinary user: what needs root is skipped and named, the rest is there.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
    user_dir=$SCRATCH/user
    mkdir "$user_dir"
    chmod 777 "$user_dir"
    chmod 755 "$SCRATCH"
    (cd "$user_dir" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        dash "$COLLECTOR" -o "$user_dir/out" 2>"$user_dir/stderr") || fail "ordinary user: exit status $?"
    check_machine "ordinary user" "$user_dir/out"
    [ "$dpkg_system" = 0 ] || check_packages "ordinary user" "$user_dir/out"
    expect_absent "ordinary user" "$user_dir/out/dmidecode"
    grep -q -F 'not collected: dmidecode (needs root)' "$user_dir/stderr" || fail "ordinary user: dmidecode gap not reported"
fi

# A folder that already holds something is refused and left as it was, and so
# is an unknown argument.
mkdir "$SCRATCH/used"
echo keep >"$SCRATCH/used/notes"
if dash "$COLLECTOR" -o "$SCRATCH/used" 2>"$SCRATCH/used.stderr"; then
    fail "a folder that is not empty was accepted"
fi
if [ "$(ls -A "$SCRATCH/used")" != notes ] || [ "$(cat "$SCRATCH/used/notes")" != keep ]; then
    fail "the refused folder was changed"
fi
grep -q 'is not empty' "$SCRATCH/used.stderr" || fail "the refusal is not explained"
dash "$COLLECTOR" --bogus -o "$SCRATCH/never" 2>/dev/null
[ $? -eq 2 ] || fail "an unknown argument does not end with status 2"
[ ! -e "$SCRATCH/never" ] || fail "an unknown argument still wrote a folder"

finish
