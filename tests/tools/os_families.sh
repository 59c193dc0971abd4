#!/bin/sh
# The "os" file of each distribution family, composed from fixture trees of
# release files, and the name and version the reading side takes from it: the
# layout is what makes it recognise the family.
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"

# row NAME: starts a fixture tree.
row() {
    ROW_NAME=$1
    ROW_ROOT=$SCRATCH/$1
    mkdir -p "$ROW_ROOT"
}

# file PATH: standard input becomes PATH in the row's tree.
file() {
    put "$ROW_ROOT" "$1"
}

# os: standard input is the "os" file the row must give, in every environment.
os() {
    cat >"$SCRATCH/$ROW_NAME.expected"
    for env in $ENVIRONMENTS; do
        out=$SCRATCH/$ROW_NAME.$env
        collect "$env" "$ROW_ROOT" "$out" || fail "$ROW_NAME ($env): exit status $?"
        expect_file "$ROW_NAME ($env)" "$out/os" <"$SCRATCH/$ROW_NAME.expected"
    done
}

# reads NAME VERSION: the reading side takes this name and version from the
# row's folder.
reads() {
    have_reader || return 0
    json=$SCRATCH/$ROW_NAME.read
    read_back "$SCRATCH/$ROW_NAME.system" "$json" || return
    got_name=$(json_value "$json/hardware.json" osName)
    got_version=$(json_value "$json/hardware.json" osVersion)
    [ "$got_name" = "$1" ] || fail "$ROW_NAME: read as the name '$got_name', not '$1'"
    [ "$got_version" = "$2" ] || fail "$ROW_NAME: read as the version '$got_version', not '$2'"
}

# Ubuntu 22.04; also carries debian_version, which must not make it Debian.
row ubuntu
file etc/lsb-release <<'EOF'
DISTRIB_ID=Ubuntu
DISTRIB_RELEASE=22.04
DISTRIB_CODENAME=jammy
DISTRIB_DESCRIPTION="Ubuntu 22.04.3 LTS"
EOF
file etc/os-release <<'EOF'
PRETTY_NAME="Ubuntu 22.04.3 LTS"
NAME="Ubuntu"
VERSION_ID="22.04"
VERSION="22.04.3 LTS (Jammy Jellyfish)"
VERSION_CODENAME=jammy
ID=ubuntu
ID_LIKE=debian
UBUNTU_CODENAME=jammy
EOF
echo bookworm/sid | file etc/debian_version
os <<'EOF'
DISTRIB_ID=Ubuntu
DISTRIB_RELEASE=22.04
DISTRIB_CODENAME=jammy
DISTRIB_DESCRIPTION="Ubuntu 22.04.3 LTS"
EOF
reads 'Ubuntu 22.04.3 LTS' '22.04.3'

# A description that is not the last line would leave plain "Ubuntu" without
# a version; it is moved to the end.
row ubuntu_description_first
file etc/lsb-release <<'EOF'
DISTRIB_DESCRIPTION="Ubuntu 20.04.6 LTS"
DISTRIB_ID=Ubuntu
DISTRIB_RELEASE=20.04
DISTRIB_CODENAME=focal
EOF
os <<'EOF'
DISTRIB_ID=Ubuntu
DISTRIB_RELEASE=20.04
DISTRIB_CODENAME=focal
DISTRIB_DESCRIPTION="Ubuntu 20.04.6 LTS"
EOF
reads 'Ubuntu 20.04.6 LTS' '20.04.6'

# Ubuntu without lsb-release (a minimal image).
row ubuntu_without_lsb_release
file usr/lib/os-release <<'EOF'
PRETTY_NAME="Ubuntu 24.04.1 LTS"
NAME="Ubuntu"
VERSION_ID="24.04"
VERSION_CODENAME=noble
ID=ubuntu
ID_LIKE=debian
EOF
os <<'EOF'
DISTRIB_ID=Ubuntu
DISTRIB_RELEASE=24.04
DISTRIB_CODENAME=noble
DISTRIB_DESCRIPTION="Ubuntu 24.04.1 LTS"
EOF
reads 'Ubuntu 24.04.1 LTS' '24.04.1'

# Debian: the point release first, a line naming Debian next.
row debian
echo 12.11 | file etc/debian_version
file etc/os-release <<'EOF'
PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
NAME="Debian GNU/Linux"
VERSION_ID="12"
VERSION="12 (bookworm)"
VERSION_CODENAME=bookworm
ID=debian
HOME_URL="https://www.debian.org/"
EOF
os <<'EOF'
12.11
PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
EOF
reads 'Debian 12.11' '12.11'

# Debian testing names no number.
row debian_testing
echo trixie/sid | file etc/debian_version
file usr/lib/os-release <<'EOF'
PRETTY_NAME="Debian GNU/Linux trixie/sid"
NAME="Debian GNU/Linux"
VERSION_CODENAME=trixie
ID=debian
EOF
os <<'EOF'
trixie/sid
PRETTY_NAME="Debian GNU/Linux trixie/sid"
EOF
reads 'Debian trixie/sid' 'trixie/sid'

# RHEL 5 has only redhat-release.
row rhel5
echo 'Red Hat Enterprise Linux Server release 5.6 (Tikanga)' | file etc/redhat-release
os <<'EOF'
Red Hat Enterprise Linux Server release 5.6 (Tikanga)
EOF
reads 'Red Hat Enterprise Linux Server release 5.6 (Tikanga)' '5.6'

# CentOS 8 writes a blank after its release line; the name keeps none.
row centos8
echo 'CentOS Linux release 8.1.1911 (Core) ' | file etc/centos-release
echo 'CentOS Linux release 8.1.1911 (Core) ' | file etc/system-release
echo 'CentOS Linux release 8.1.1911 (Core) ' | file etc/redhat-release
file etc/os-release <<'EOF'
NAME="CentOS Linux"
VERSION="8 (Core)"
ID="centos"
ID_LIKE="rhel fedora"
VERSION_ID="8"
PRETTY_NAME="CentOS Linux 8 (Core)"
EOF
os <<'EOF'
CentOS Linux release 8.1.1911 (Core)
EOF
reads 'CentOS Linux release 8.1.1911 (Core)' '8.1.1911'

# Oracle Linux: its redhat-release names the distribution it derives from;
# system-release names Oracle Linux.
row oracle
echo 'Oracle Linux Server release 8.8' | file etc/system-release
echo 'Red Hat Enterprise Linux release 8.8 (Ootpa)' | file etc/redhat-release
os <<'EOF'
Oracle Linux Server release 8.8
EOF
reads 'Oracle Linux Server release 8.8' '8.8'

# Fedora: the release line rather than os-release, whose first line names no
# version.
row fedora
echo 'Fedora release 35 (Thirty Five)' | file etc/system-release
echo 'Fedora release 35 (Thirty Five)' | file etc/redhat-release
file etc/os-release <<'EOF'
NAME="Fedora Linux"
VERSION="35 (Thirty Five)"
ID=fedora
VERSION_ID=35
PRETTY_NAME="Fedora Linux 35 (Thirty Five)"
EOF
os <<'EOF'
Fedora release 35 (Thirty Five)
EOF
reads 'Fedora release 35 (Thirty Five)' '35'

# SLES 11 SP4: SuSE-release as shipped, with its leading empty line, blanks
# around "=" and no final line feed.
row sles11
printf '\nSUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\nPATCHLEVEL = 4' | file etc/SuSE-release
os <<'EOF'
SUSE Linux Enterprise Server 11 (x86_64)
VERSION=11.4
EOF
reads 'SUSE Linux Enterprise Server 11 (x86_64)' '11.4'

# SLES 15: os-release only (no final line feed).
row sles15
printf 'NAME="SLES"\nVERSION="15"\nVERSION_ID="15"\nPRETTY_NAME="SUSE Linux Enterprise Server 15"\nID="sles"\nID_LIKE="suse"\nANSI_COLOR="0;32"\nCPE_NAME="cpe:/o:suse:sles:15"' |
    file usr/lib/os-release
os <<'EOF'
SUSE Linux Enterprise Server 15
VERSION=15
EOF
reads 'SUSE Linux Enterprise Server 15' '15'

# openSUSE Leap.
row opensuse_leap
file etc/os-release <<'EOF'
NAME="openSUSE Leap"
VERSION="15.5"
ID="opensuse-leap"
ID_LIKE="suse opensuse"
VERSION_ID="15.5"
PRETTY_NAME="openSUSE Leap 15.5"
EOF
os <<'EOF'
openSUSE Leap 15.5
VERSION=15.5
EOF
reads 'openSUSE Leap 15.5' '15.5'

# Any other distribution: its pretty name.
row alpine
file etc/os-release <<'EOF'
NAME="Alpine Linux"
ID=alpine
VERSION_ID=3.18.4
PRETTY_NAME="Alpine Linux v3.18"
EOF
os <<'EOF'
Alpine Linux v3.18
EOF
reads 'Alpine Linux v3.18' '3.18'

# A pretty name without digits gets the version added; the debian_version of
# a derivative does not make it Debian.
row kali
echo kali-rolling | file etc/debian_version
file usr/lib/os-release <<'EOF'
PRETTY_NAME="Kali GNU/Linux Rolling"
NAME="Kali GNU/Linux"
VERSION_ID="2023.3"
ID=kali
ID_LIKE=debian
EOF
os <<'EOF'
Kali GNU/Linux Rolling 2023.3
EOF
reads 'Kali GNU/Linux Rolling 2023.3' '2023.3'

# A rolling distribution without a version.
row arch
file etc/os-release <<'EOF'
NAME="Arch Linux"
PRETTY_NAME="Arch Linux"
ID=arch
BUILD_ID=rolling
EOF
os <<'EOF'
Arch Linux
EOF
reads 'Arch Linux' ''

# A name holding "Ubuntu" would otherwise be read as plain "Ubuntu".
row ubuntu_in_other_name
file etc/os-release <<'EOF'
PRETTY_NAME="Example Remix of Ubuntu 22.04"
ID=example
VERSION_ID=22.04
EOF
os <<'EOF'
DISTRIB_DESCRIPTION="Example Remix of Ubuntu 22.04"
EOF
reads 'Example Remix of Ubuntu 22.04' '22.04'

# No release file at all: the kernel's name, so that "os" always exists.
row no_release_files
os <<'EOF'
Linux
EOF
reads 'Linux' ''

finish
