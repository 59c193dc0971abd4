#!/bin/sh
# The folder collected on this machine, read back through dornaset-cli: the
# decoded data files state this machine's facts.
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"
have_reader || skip "DORNASET_CLI does not name dornaset-cli"

folder=$SCRATCH/folder
collect system "" "$folder" || fail "collector exit status $?"
read_back "$folder" "$SCRATCH/read" || finish
hw=$SCRATCH/read/hardware.json
sw=$SCRATCH/read/software.json

# expect WHAT GOT WANT
expect() {
    [ "$2" = "$3" ] || fail "$1 is '$2', this machine says '$3'"
}

kernel_name=$(head -n 1 /proc/sys/kernel/hostname)
expect hostName "$(json_value "$hw" hostName)" "${kernel_name%%.*}"
expect architecture "$(json_value "$hw" architecture)" "$(uname -m)"
expect capacityKB "$(json_value "$hw" capacityKB)" "$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)"
model=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
[ -z "$model" ] || expect "processor name" "$(json_value "$hw" name)" "$(printf '%s' "$model" | sed 's/[[:space:]]*$//')"
grep -q '^ *"name": "/",$' "$hw" || fail "the root file system is not among the logical disks"

if grep -q -x 'ID=debian' /etc/os-release 2>/dev/null; then
    release=$(head -n 1 /etc/debian_version)
    expect osName "$(json_value "$hw" osName)" "Debian $release"
    expect osVersion "$(json_value "$hw" osVersion)" "$release"
else
    [ -n "$(json_value "$hw" osName)" ] || fail "osName is empty"
fi

# The install date is the earlier of the two stamps the folder holds.
want_date=
[ ! -f "$folder/os_install_1" ] || want_date=$(date -d "@$(cat "$folder/os_install_1")" +%Y%m%d%H%M%S)
if [ -f "$folder/os_install_2" ]; then
    stamp=$(cat "$folder/os_install_2")
    if [ -z "$want_date" ] || [ "$stamp" -lt "$want_date" ]; then want_date=$stamp; fi
fi
[ -z "$want_date" ] || expect osInstallDate "$(json_value "$hw" osInstallDate)" "$want_date"

# Every interface as an adapter, described by its name, with its own MAC
# address (loopback has none to show).
awk '/^ *"description": / { d = $0; sub(/.*\(/, "", d); sub(/\)",?$/, "", d) }
     /^ *"macAddress": / { m = $0; sub(/^ *"macAddress": "/, "", m); sub(/",?$/, "", m); print d " " m }' \
    "$hw" | sort >"$SCRATCH/adapters"
for net in /sys/class/net/*; do
    [ -e "$net" ] || continue
    name=${net##*/}
    mac=$(head -n 1 "$net/address" 2>/dev/null)
    [ "$mac" != 00:00:00:00:00:00 ] || mac=
    printf '%s %s\n' "$name" "$mac"
done | sort | expect_file "network adapters" "$SCRATCH/adapters"

# Every package, and on a dpkg system the time of its newest install event.
expect "software count" "$(software_times "$sw" | wc -l | tr -d ' ')" "$(wc -l <"$folder/app" | tr -d ' ')"
if [ -s "$folder/app_install" ]; then
    newest=$(tail -n 1 "$folder/app_install")
    key=${newest##* }
    when=$(date -d "${newest%% install *}" +%s)
    name=$(awk -v key="$key" '$3 == key { print $1; exit }' "$folder/app")
    if [ -n "$name" ]; then
        expect "install time of $name" "$(software_times "$sw" | awk -v n="$name" '$1 == n { print $2; exit }')" "$when"
    fi
fi

finish
