#!/bin/sh
# --stdout: the folder as a tar stream on standard output, the same files the
# folder mode writes, nothing left behind, warnings on standard error only;
# without tar it says so before collecting.
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"
require tar

# stream ENV OUT [ARGS...]: the collector with --stdout on this machine;
# the stream goes to OUT.tar, the error output to OUT.stderr.
stream() {
    stream_env=$1
    stream_out=$2
    shift 2
    mkdir -p "$SCRATCH/tmp-$stream_env"
    case $stream_env in
        system) stream_path="$STUBS:$PATH" ;;
        busybox) stream_path="$STUBS:$(busybox_bin)" ;;
    esac
    TMPDIR=$SCRATCH/tmp-$stream_env PATH=$stream_path \
        "$(command -v "${stream_shell:-dash}")" ${stream_shell:+sh} "$COLLECTOR" --stdout "$@" \
        >"$stream_out.tar" 2>"$stream_out.stderr"
}

for env in $ENVIRONMENTS; do
    stream_shell=
    [ "$env" = system ] || stream_shell=busybox
    out=$SCRATCH/stream-$env
    stream "$env" "$out" || fail "$env: --stdout exit status $?: $(tail -n 1 "$out.stderr")"
    [ -z "$(ls -A "$SCRATCH/tmp-$env")" ] || fail "$env: --stdout left $(ls -A "$SCRATCH/tmp-$env")"

    # Every entry lies in linux-info/, and unpacked it is a folder like the
    # one the folder mode writes on the same machine.
    tar -tf "$out.tar" >"$out.list" 2>/dev/null || fail "$env: the stream is no tar archive"
    grep -v -e '^linux-info/$' -e '^linux-info/[^/][^/]*$' "$out.list" >"$out.strays" &&
        fail "$env: entries outside linux-info/: $(head -n 3 "$out.strays")"
    mkdir "$out.unpacked"
    tar -xf "$out.tar" -C "$out.unpacked" || fail "$env: the stream does not unpack"
    expect_folder_files "$env stream" "$out.unpacked/linux-info"
    collect "$env" "" "$out.folder" || fail "$env: folder mode exit status $?"
    (cd "$out.folder" && ls) >"$out.folder-names"
    (cd "$out.unpacked/linux-info" && ls) >"$out.stream-names"
    expect_file "$env: file names of the stream" "$out.stream-names" <"$out.folder-names"
    for name in hostname arch os; do
        cmp -s "$out.folder/$name" "$out.unpacked/linux-info/$name" || fail "$env: $name differs from the folder's"
    done
    grep -v '^collect-linux-info: ' "$out.stderr" >"$out.other" &&
        fail "$env: unexpected error output: $(head -n 1 "$out.other")"
done

# The stream mode takes no folder.
stream system "$SCRATCH/with-o" -o "$SCRATCH/with-o-dir"
status=$?
[ "$status" = 2 ] || fail "--stdout -o: exit status $status, want 2"
expect_absent "--stdout -o" "$SCRATCH/with-o-dir"

# No tar: status 3 and a message, nothing on standard output. The PATH of the
# busybox applets without tar stands for a machine without it.
notar=$SCRATCH/notar-bin
mkdir "$notar"
for applet in $(busybox --list); do
    [ "$applet" = tar ] || ln -s "$(command -v busybox)" "$notar/$applet"
done
TMPDIR=$SCRATCH PATH=$notar "$(command -v busybox)" sh "$COLLECTOR" --stdout \
    >"$SCRATCH/notar.out" 2>"$SCRATCH/notar.err"
status=$?
[ "$status" = 3 ] || fail "no tar: exit status $status, want 3"
[ ! -s "$SCRATCH/notar.out" ] || fail "no tar: something was written on standard output"
grep -q 'no tar on this machine' "$SCRATCH/notar.err" || fail "no tar: not said: $(cat "$SCRATCH/notar.err")"

finish
