#!/bin/sh
# Host name, DNS domain and the DMI identity files, from fixture trees.
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"

RUN=0

# domain HOSTNAME HOSTS RESOLV WANT: with these /proc host name, /etc/hosts
# and /etc/resolv.conf ("" for none), "domainname" holds WANT, or nothing at
# all when WANT is empty; "hostname" holds the name as the kernel has it.
domain() {
    RUN=$((RUN + 1))
    r=$SCRATCH/root.$RUN
    printf '%s\n' "$1" | put "$r" proc/sys/kernel/hostname
    [ -z "$2" ] || printf '%s\n' "$2" | put "$r" etc/hosts
    [ -z "$3" ] || printf '%s\n' "$3" | put "$r" etc/resolv.conf
    for env in $ENVIRONMENTS; do
        out=$SCRATCH/out.$RUN.$env
        collect "$env" "$r" "$out" || fail "domain $RUN ($env): exit status $?"
        printf '%s\n' "$1" | expect_file "hostname $RUN ($env)" "$out/hostname"
        if [ -n "$4" ]; then
            printf '%s\n' "$4" | expect_file "domainname $RUN ($env)" "$out/domainname"
        else
            expect_file "domainname $RUN ($env)" "$out/domainname" </dev/null
        fi
    done
}

# The kernel already holds the full name.
domain web01.site.example.com '' '' site.example.com
# /etc/hosts gives the full name of the host, first or as an alias.
domain web01 '127.0.1.1	web01.example.com web01' '' example.com
domain web01 '10.0.0.5 web01 web01.corp.example.net # managed' '' corp.example.net
# A commented line and another host's names are not this host's.
domain web01 '#127.0.1.1 web01.old.example web01
192.0.2.9 db.example.com db' 'nameserver 192.0.2.1
domain corp.example.org' corp.example.org
# The resolver takes the last of "domain" and "search": a search list names
# no domain of the machine.
domain web01 '' 'domain corp.example.org
search other.example' ''
domain web01 '' 'domain .' ''
# Nothing names a domain: an empty file, never "(none)".
domain web01 '127.0.0.1 localhost' 'nameserver 192.0.2.1' ''

# DMI: the four identity files of the kernel as path:value lines, in the
# order the reading side looks for them; a blank value gives no line, other
# files of the folder are not taken.
r=$SCRATCH/dmi
dmi=sys/devices/virtual/dmi/id
echo QEMU | put "$r" $dmi/sys_vendor
echo 'Standard PC (Q35 + ICH9, 2009)' | put "$r" $dmi/product_name
echo '' | put "$r" $dmi/product_serial
echo 4c4c4544-0042-4810-8057-b2c04f564d31 | put "$r" $dmi/product_uuid
echo 'Board Maker' | put "$r" $dmi/board_vendor
echo web01 | put "$r" proc/sys/kernel/hostname

# dmidecode as the machine would print it; a failing one leaves no file.
stub dmidecode <<'EOF'
#!/bin/sh
[ -z "${STUB_DMIDECODE_FAILS:-}" ] || { echo '/dev/mem: No such file or directory' >&2; exit 1; }
[ "$*" = "-t system" ] || exit 2
printf '# dmidecode 3.4\nSystem Information\n\tManufacturer: QEMU\n\tSerial Number: Not Specified\n'
EOF

for env in $ENVIRONMENTS; do
    out=$SCRATCH/dmi.$env
    collect "$env" "$r" "$out" || fail "dmi ($env): exit status $?"
    expect_file "grep_sys_devices ($env)" "$out/grep_sys_devices" <<'EOF'
/sys/devices/virtual/dmi/id/sys_vendor:QEMU
/sys/devices/virtual/dmi/id/product_name:Standard PC (Q35 + ICH9, 2009)
/sys/devices/virtual/dmi/id/product_uuid:4c4c4544-0042-4810-8057-b2c04f564d31
EOF
    if [ "$(id -u)" = 0 ]; then
        printf '# dmidecode 3.4\nSystem Information\n\tManufacturer: QEMU\n\tSerial Number: Not Specified\n' |
            expect_file "dmidecode ($env)" "$out/dmidecode"
    else
        expect_absent "dmidecode as an ordinary user ($env)" "$out/dmidecode"
        grep -q 'dmidecode (needs root)' "$out.stderr" || fail "dmidecode ($env): the gap is not reported"
    fi

    out=$SCRATCH/dmi-fails.$env
    STUB_DMIDECODE_FAILS=1 collect "$env" "$r" "$out" || fail "dmi-fails ($env): exit status $?"
    expect_absent "failing dmidecode ($env)" "$out/dmidecode"
    grep -q '^collect-linux-info: not collected: dmidecode' "$out.stderr" ||
        fail "failing dmidecode ($env): the gap is not reported"
done

# Without DMI data in sysfs the file is left out and the gap named.
out=$SCRATCH/no-dmi
collect system "$SCRATCH/root.1" "$out" || fail "no-dmi: exit status $?"
expect_absent "no DMI data" "$out/grep_sys_devices"
grep -q 'not collected: grep_sys_devices' "$out.stderr" || fail "no DMI data: the gap is not reported"

finish
