#!/bin/sh
# "os_install_1" (seconds) and "os_install_2" (14-digit local time): the
# earliest plausible installation trace, and no file at all rather than a 0.
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"

# The birth time of / is whatever the table row says.
stub stat <<'EOF'
#!/bin/sh
if [ "$1" = -c ] && [ "$2" = %W ]; then
    printf '%s\n' "$STUB_BIRTH"
    exit 0
fi
exec /usr/bin/stat "$@"
EOF

# case NAME BIRTH OS_INSTALL_1 OS_INSTALL_2: the fixture tree NAME (built
# beforehand in the zone of the run) gives these two files; "-" means the
# file must not be written.
RUN=0
case_() {
    for env in $ENVIRONMENTS; do
        RUN=$((RUN + 1))
        out=$SCRATCH/out.$RUN
        STUB_BIRTH=$2 collect "$env" "$SCRATCH/$1" "$out" || fail "$1 ($env): exit status $?"
        for pair in "os_install_1 $3" "os_install_2 $4"; do
            name=${pair% *}
            want=${pair#* }
            if [ "$want" = - ]; then
                expect_absent "$1 $TZ_NAME ($env)" "$out/$name"
            else
                printf '%s\n' "$want" | expect_file "$1 $TZ_NAME ($env)" "$out/$name"
            fi
        done
    done
}

# mark ROOT PATH TIME: an installation trace with that modification time,
# local time of the run's zone (or @SECONDS).
mark() {
    mkdir -p "$(dirname "$1/$2")"
    case $2 in
        root | lost+found | var/log/installer) mkdir -p "$1/$2" ;;
        *) : >"$1/$2" ;;
    esac
    touch -d "$3" "$1/$2"
}

for TZ_NAME in Asia/Tokyo America/New_York; do
    TZ=$TZ_NAME
    export TZ
    rm -rf "$SCRATCH"/dpkg_log_oldest "$SCRATCH"/installer_oldest "$SCRATCH"/placeholders

    # The first dpkg event, in the local time dpkg wrote it, is older than
    # every file trace; lost+found carries the epoch as a placeholder.
    r=$SCRATCH/dpkg_log_oldest
    mark "$r" lost+found @0
    mark "$r" etc/machine-id '2019-03-01 10:00:00'
    mark "$r" root '2024-05-05 05:05:05'
    put "$r" var/log/dpkg.log <<'EOF'
2018-07-10 09:00:00 startup archives unpack
2018-07-10 09:00:01 install base-files:amd64 <none> 10.3
EOF
    case_ dpkg_log_oldest 1600000000 1600000000 20180710090000

    # The installer's log folder is older than the first logged event (the
    # log was rotated away); a birth time of 0 means none is known.
    r=$SCRATCH/installer_oldest
    mark "$r" var/log/installer '2017-11-02 08:15:30'
    mark "$r" var/lib/dpkg/info/base-files.list '2018-01-01 00:00:00'
    put "$r" var/log/dpkg.log <<'EOF'
2020-02-02 02:02:02 install tzdata:all <none> 2020a-1
EOF
    case_ installer_oldest 0 - 20171102081530

    # Nothing but placeholders and a time in the future: neither file.
    r=$SCRATCH/placeholders
    mark "$r" lost+found @0
    mark "$r" etc/machine-id @1
    mark "$r" var/lib/dpkg/info/base-files.list '2099-01-01 00:00:00'
    case_ placeholders 0 - -
    case_ placeholders - - -
done

finish
