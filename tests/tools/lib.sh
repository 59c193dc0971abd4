# Shared by the collector tests: a scratch folder, the two environments the
# collector must work in, fixture building and byte-exact comparison.
#
# The collector runs either as on a usual distribution (dash with the
# system's tools) or as on a small busybox system (busybox sh with nothing but
# busybox applets on PATH). Stub commands for a test go in $STUBS, which comes
# first on PATH in both.

COLLECTOR=${COLLECTOR:?COLLECTOR must name tools/collect-linux-info}
FAILURES=0
LC_ALL=C
export LC_ALL

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/collector-test.XXXXXX") || exit 1
trap 'rm -rf "$SCRATCH"' EXIT
STUBS=$SCRATCH/stubs
mkdir "$STUBS"

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    FAILURES=$((FAILURES + 1))
}

finish() {
    if [ "$FAILURES" -gt 0 ]; then
        printf '%s failure(s)\n' "$FAILURES" >&2
        exit 1
    fi
    exit 0
}

# skip WHY: CTest reports the test as skipped (SKIP_RETURN_CODE 77).
skip() {
    printf 'SKIP: %s\n' "$*" >&2
    exit 77
}

require() {
    for required in "$@"; do
        command -v "$required" >/dev/null 2>&1 || skip "$required is not installed"
    done
}

# The environments every fixture runs in.
# shellcheck disable=SC2034 # read by the tests that source this file
ENVIRONMENTS="system busybox"

# A PATH of busybox applets only, made once.
busybox_bin() {
    if [ ! -d "$SCRATCH/busybox-bin" ]; then
        mkdir "$SCRATCH/busybox-bin"
        for applet in $(busybox --list); do
            ln -s "$(command -v busybox)" "$SCRATCH/busybox-bin/$applet"
        done
    fi
    printf '%s\n' "$SCRATCH/busybox-bin"
}

# collect ENV ROOT OUT [ARGS...]: runs the collector on the fixture tree ROOT
# (empty: the real machine) into OUT; its error output goes to OUT.stderr.
# ENV "busybox-shell" is busybox sh with the system's tools.
collect() {
    collect_env=$1
    collect_root=$2
    collect_out=$3
    shift 3
    case $collect_env in
        system)
            COLLECT_ROOT=$collect_root PATH="$STUBS:$PATH" \
                dash "$COLLECTOR" -o "$collect_out" "$@" 2>"$collect_out.stderr"
            ;;
        busybox-shell)
            COLLECT_ROOT=$collect_root PATH="$STUBS:$PATH" \
                "$(command -v busybox)" sh "$COLLECTOR" -o "$collect_out" "$@" 2>"$collect_out.stderr"
            ;;
        busybox)
            COLLECT_ROOT=$collect_root PATH="$STUBS:$(busybox_bin)" \
                "$(command -v busybox)" sh "$COLLECTOR" -o "$collect_out" "$@" 2>"$collect_out.stderr"
            ;;
    esac
}

# put ROOT PATH: writes standard input to the fixture file ROOT/PATH.
put() {
    mkdir -p "$(dirname "$1/$2")"
    cat >"$1/$2"
}

# stub NAME: standard input becomes the stub command NAME.
stub() {
    put "$STUBS" "$1"
    chmod +x "$STUBS/$1"
}

# expect_file WHAT FILE: FILE holds exactly standard input.
expect_file() {
    cat >"$SCRATCH/expected"
    if [ ! -f "$2" ]; then
        fail "$1: $2 was not written"
    elif ! cmp -s "$SCRATCH/expected" "$2"; then
        fail "$1: $2 differs from what was expected"
        diff "$SCRATCH/expected" "$2" >&2
    fi
}

expect_absent() {
    [ ! -e "$2" ] || fail "$1: $2 should not have been written, holds: $(head -c 80 "$2")"
}

# expect_folder_files WHAT OUT: OUT holds folder files only; no working file
# of the collector is left behind.
expect_folder_files() {
    for entry in "$2"/.[!.]* "$2"/*; do
        [ -e "$entry" ] || continue
        case ${entry##*/} in
            app | app_install | arch | cpu | dmidecode | domainname | grep_sys_devices | hostname | \
                ip_* | logical_disk | mem | nic_* | os | os_install_1 | os_install_2 | physical_disk | video) ;;
            *) fail "$1: unexpected entry ${entry##*/} in the folder" ;;
        esac
    done
}

# json_value FILE KEY: the value of the first "KEY" line of a decoded data
# file (the decoder writes one field per line), without quotes or comma.
json_value() {
    sed -n "s/^ *\"$2\": //p" "$1" | head -n 1 | sed -e 's/,$//' -e 's/^"\(.*\)"$/\1/'
}

# have_reader: whether dornaset-cli can read the folders back. CTest always
# names it; a run by hand without DORNASET_CLI leaves the reading side out.
have_reader() {
    if [ -z "${DORNASET_CLI:-}" ]; then
        return 1
    fi
    [ -x "$DORNASET_CLI" ] || fail "DORNASET_CLI names no program: $DORNASET_CLI"
    [ -x "$DORNASET_CLI" ]
}

# read_back FOLDER DIR: runs FOLDER through dornaset-cli as a local job and
# decodes the two data files into DIR/hardware.json and DIR/software.json.
read_back() {
    mkdir -p "$2/files"
    if ! "$DORNASET_CLI" run --linux-info "$1" --output "$2/files" >"$2/run.log" 2>&1; then
        fail "dornaset-cli run on $1: $(tail -n 1 "$2/run.log")"
        return 1
    fi
    for dat in "$2"/files/KZ*.dat; do
        if ! "$DORNASET_CLI" decode "$dat" >"$2/decoded.json" 2>"$2/decode.log"; then
            fail "dornaset-cli decode $dat: $(head -n 1 "$2/decode.log")"
            return 1
        fi
        mv "$2/decoded.json" "$2/$(json_value "$2/decoded.json" file).json"
    done
    if [ ! -f "$2/hardware.json" ] || [ ! -f "$2/software.json" ]; then
        fail "read_back $1: not both data files were made"
        return 1
    fi
}

# software_times JSON: "name installTime" for each package of a decoded
# software file, in its order.
software_times() {
    awk '/^ *"installTime": / { t = $2; sub(/,$/, "", t) }
         /^ *"name": / { n = $0; sub(/^ *"name": "/, "", n); sub(/",?$/, "", n); print n " " t }' "$1"
}
