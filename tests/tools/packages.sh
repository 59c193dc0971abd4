#!/bin/sh
# "app" and "app_install" of a dpkg system, from a fixture package database
# and a fixture set of dpkg logs.
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"
require dpkg-query gzip

# The busybox environment has no dpkg-query of its own.
ln -s "$(command -v dpkg-query)" "$STUBS/dpkg-query"

root=$SCRATCH/root
put "$root" var/lib/dpkg/status <<'EOF'
Package: base-files
Status: install ok installed
Maintainer: Maintainer <m@example.org>
Architecture: amd64
Version: 12.4+deb12u5
Description: Debian base system miscellaneous files

Package: curl
Status: deinstall ok config-files
Maintainer: Maintainer <m@example.org>
Architecture: amd64
Version: 7.88.1-10+deb12u5
Description: command line tool for transferring data with URL syntax

Package: libc6
Status: install ok installed
Maintainer: Maintainer <m@example.org>
Architecture: i386
Multi-Arch: same
Version: 2.36-9+deb12u4
Description: GNU C Library: Shared libraries

Package: tzdata
Status: install ok installed
Maintainer: Maintainer <m@example.org>
Architecture: all
Version: 2024a-0+deb12u1
Description: time zone and daylight-saving time data
EOF

# Four generations of log. Their names sort otherwise than their ages
# (dpkg.log.10.gz is the oldest), their modification times are reversed, and
# a removed package was installed again later, so that only the right order
# leaves its last install last.
put "$root" var/log/dpkg.log.10 <<'EOF'
2023-01-05 10:00:00 startup archives unpack
2023-01-05 10:00:01 install base-files:amd64 <none> 12.4
2023-01-05 10:00:02 status half-installed base-files:amd64 12.4
2023-01-05 10:00:03 install tzdata:all <none> 2023c-5
2023-01-05 10:00:04 status installed tzdata:all 2023c-5
EOF
put "$root" var/log/dpkg.log.2 <<'EOF'
2023-06-01 08:00:00 upgrade tzdata:all 2023c-5 2024a-0+deb12u1
2023-06-01 08:00:01 install curl:amd64 <none> 7.88.1-10
EOF
put "$root" var/log/dpkg.log.1 <<'EOF'
2024-02-01 12:00:00 remove curl:amd64 7.88.1-10 <none>
2024-02-01 12:30:00 install curl:amd64 <none> 7.88.1-10+deb12u5
2024-02-01 12:30:01 configure curl:amd64 7.88.1-10+deb12u5 <none>
EOF
put "$root" var/log/dpkg.log <<'EOF'
2024-03-01 09:00:00 startup packages install
2024-03-01 09:00:01 install libc6:i386 <none> 2.36-9+deb12u4
2024-03-01 09:00:02 status installed libc6:i386 2.36-9+deb12u4
EOF
: | put "$root" var/log/dpkg.log.3
gzip "$root/var/log/dpkg.log.10" "$root/var/log/dpkg.log.2" "$root/var/log/dpkg.log.3"
touch -d '2024-03-01 09:00:00' "$root/var/log/dpkg.log.10.gz"
touch -d '2023-01-05 10:00:00' "$root/var/log/dpkg.log"

for env in $ENVIRONMENTS; do
    out=$SCRATCH/out.$env
    collect "$env" "$root" "$out" || fail "$env: exit status $?"

    # The third field is the key dpkg logs: name and architecture, "all" too.
    # The removed package whose configuration files remain is not listed.
    expect_file "app ($env)" "$out/app" <<'EOF'
base-files 12.4+deb12u5 base-files:amd64
libc6 2.36-9+deb12u4 libc6:i386
tzdata 2024a-0+deb12u1 tzdata:all
EOF
    # Install events only, oldest log first, the empty log contributing none.
    expect_file "app_install ($env)" "$out/app_install" <<'EOF'
2023-01-05 10:00:01 install base-files:amd64
2023-01-05 10:00:03 install tzdata:all
2023-06-01 08:00:01 install curl:amd64
2024-02-01 12:30:00 install curl:amd64
2024-03-01 09:00:01 install libc6:i386
EOF
    expect_folder_files "$env" "$out"
done

# The reading side finds each package's last install event by its key.
if have_reader && read_back "$SCRATCH/out.system" "$SCRATCH/read"; then
    software_times "$SCRATCH/read/software.json" >"$SCRATCH/read/times"
    for package in 'base-files 2023-01-05 10:00:01' 'libc6 2024-03-01 09:00:01' 'tzdata 2023-01-05 10:00:03'; do
        printf '%s %s\n' "${package%% *}" "$(date -d "${package#* }" +%s)"
    done | expect_file "install times read back" "$SCRATCH/read/times"
fi

# Without any dpkg log the package list still comes, with an empty event log.
rm "$root"/var/log/dpkg.log*
out=$SCRATCH/out.nolog
collect system "$root" "$out" || fail "no logs: exit status $?"
[ "$(wc -l <"$out/app")" -eq 3 ] || fail "no logs: app should list the three installed packages"
expect_file "no logs" "$out/app_install" </dev/null

# An RPM system: rpm's own install times, no event log, and the install of
# basesystem as the installation time in seconds. rpm is asked about the
# fixture tree, not the machine.
rm -rf "$root"
mkdir -p "$root/var/lib/rpm"
stub rpm <<'EOF'
#!/bin/sh
[ "$1 $2" = "--root $COLLECT_ROOT" ] || exit 2
shift 2
case $* in
    "-qa --qf %{NAME} %{VERSION}-%{RELEASE} %{INSTALLTIME}\n")
        printf 'basesystem 11-13.el9 1690000000\nbash 5.1.8-6.el9 1690000100\n' ;;
    "-q --qf %{INSTALLTIME} basesystem")
        printf '1690000000' ;;
    *) exit 2 ;;
esac
EOF
for env in $ENVIRONMENTS; do
    out=$SCRATCH/rpm.$env
    collect "$env" "$root" "$out" || fail "rpm ($env): exit status $?"
    expect_file "rpm app ($env)" "$out/app" <<'EOF'
basesystem 11-13.el9 1690000000
bash 5.1.8-6.el9 1690000100
EOF
    expect_absent "rpm ($env)" "$out/app_install"
    echo 1690000000 | expect_file "rpm os_install_1 ($env)" "$out/os_install_1"
done

finish
