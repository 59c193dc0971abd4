#!/bin/sh
# contrib/ansible/collect.yml run by ansible-playbook against the sshd of
# tests/servers/start: two reachable hosts give two archives, the closed one
# is reported unreachable, hosts whose collector fails or whose connection
# breaks are reported failed and lose their stale archives, nothing is left in
# the hosts' temporary folder, and the archives become data files that name
# this machine.
#
# Needs the DORNASET_SSH* variables tests/servers/start prints, ansible-core,
# DORNASET_CLI (dornaset-cli) and DORNASET_SOURCE_DIR (the repository).
set -u
# Ansible insists on a UTF-8 locale; C.UTF-8 is the one every system has.
LC_ALL=C.UTF-8
export LC_ALL

FAILURES=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    FAILURES=$((FAILURES + 1))
}
stop() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

for name in DORNASET_SSH_CONFIG DORNASET_SSH_USER DORNASET_CLI DORNASET_SOURCE_DIR; do
    eval "value=\${$name:-}"
    [ -n "$value" ] || stop "$name is not set: run the tests through scripts/test, or start the servers with tests/servers/start DIR and source the variables it prints"
done
command -v ansible-playbook >/dev/null 2>&1 || stop "ansible-playbook is not installed (scripts/setup installs ansible-core)"
PLAYBOOK=$DORNASET_SOURCE_DIR/contrib/ansible/collect.yml

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/ansible-test.XXXXXX") || exit 1
trap 'rm -rf "$SCRATCH"' EXIT
# The ordinary login user must reach the hosts' temporary folder inside.
chmod 711 "$SCRATCH"

# "The hosts" are this machine reached through the test sshd. Their
# temporary folder is one of ours, sticky and world-writable like /tmp, so
# that whatever the playbook or Ansible itself leaves behind shows.
HOSTTMP=$SCRATCH/hosttmp
mkdir -m 1777 "$HOSTTMP"

# The controller's own state stays in the scratch folder as well.
export HOME="$SCRATCH/home"
mkdir "$HOME"
export ANSIBLE_LOCAL_TEMP="$HOME/tmp"
export ANSIBLE_NOCOLOR=1
export ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_FORCE_COLOR=0
# Host keys come only from the run's known_hosts (the ssh config says
# StrictHostKeyChecking yes); nothing is accepted blindly.
export ANSIBLE_HOST_KEY_CHECKING=True
# No connection masters that would outlive the test.
export ANSIBLE_SSH_ARGS="-o ControlMaster=no"
# The test sshd allows no terminal and serves no sftp subsystem.
export ANSIBLE_SSH_USETTY=False
export ANSIBLE_SSH_TRANSFER_METHOD=piped
# Fewer connections per task.
export ANSIBLE_PIPELINING=True
# Settings come from here alone, not from /etc/ansible or the working
# directory.
export ANSIBLE_CONFIG="$SCRATCH/ansible.cfg"
printf '[defaults]\n' >"$ANSIBLE_CONFIG"
# An inventory that does not parse must stop the run, not leave it empty.
export ANSIBLE_INVENTORY_UNPARSED_FAILED=True

# Two reachable hosts. As root these are the root and the ordinary-user
# logins; otherwise the sshd accepts only the running user, whom any alias
# without a User line (the config's `Host *` block) reaches.
#
# Become, as root, is turned the other way round: the root login becomes the
# ordinary user, the one switch that needs no password and no sudo here. The
# archive's owner then shows that the collector ran under become.
if [ "$(id -u)" = 0 ]; then
    HOST_A=dornaset-root
    HOST_A_VARS=": { dornaset_become: true, ansible_become_method: su, ansible_become_user: $DORNASET_SSH_USER }"
else
    HOST_A=dornaset-ansible-second
    HOST_A_VARS=
fi
HOST_B=dornaset-user
CLOSED=dornaset-closed

# inventory FILE HOST...: an inventory of these hosts (each "NAME" or
# "NAME: { VARIABLES }") reached through the test sshd.
inventory() {
    inventory_file=$1
    shift
    {
        printf 'all:\n  hosts:\n'
        for inventory_host in "$@"; do
            case $inventory_host in
                *:*) printf '    %s\n' "$inventory_host" ;;
                *) printf '    %s:\n' "$inventory_host" ;;
            esac
        done
        cat <<EOF
  vars:
    ansible_ssh_common_args: -F $DORNASET_SSH_CONFIG
    ansible_python_interpreter: /usr/bin/python3
    ansible_remote_tmp: $HOSTTMP
    dornaset_remote_tmp: $HOSTTMP
EOF
    } >"$inventory_file"
}

# play LOG ARGS...: ansible-playbook, run in the scratch folder; its exit
# status.
play() {
    play_log=$1
    shift
    (cd "$SCRATCH" && ansible-playbook "$@") >"$play_log" 2>&1
}

# recap LOG HOST: the host's PLAY RECAP counters, e.g. "ok=7 ... failed=0 ...".
recap() {
    sed -n '/^PLAY RECAP/,$p' "$1" | awk -v h="$2" '$1 == h && $2 == ":" { $1 = ""; $2 = ""; print substr($0, 3) }'
}

# expect_counter LOG HOST NAME VALUE
expect_counter() {
    got=$(recap "$1" "$2" | tr ' ' '\n' | sed -n "s/^$3=//p")
    [ "$got" = "$4" ] || fail "$2: PLAY RECAP says $3=${got:-<none>}, expected $4 (log: $(cat "$1"))"
}

# entries DIR: the names in DIR, sorted, one a line.
entries() {
    find "$1" -mindepth 1 -maxdepth 1 -exec basename {} \; | sort
}

# expect_entries WHAT DIR NAME...
expect_entries() {
    expect_what=$1
    expect_dir=$2
    shift 2
    entries "$expect_dir" >"$SCRATCH/got"
    printf '%s\n' "$@" | sort >"$SCRATCH/want"
    cmp -s "$SCRATCH/got" "$SCRATCH/want" || fail "$expect_what holds: $(tr '\n' ' ' <"$SCRATCH/got")expected: $*"
}

expect_nothing_left() {
    left=$(entries "$HOSTTMP" | tr '\n' ' ')
    [ -z "$left" ] || fail "left in the hosts' temporary folder after $1: $left"
}

# The collectors of the hosts that fail. One gets as far as writing into its
# folder, then gives up.
FAILING_COLLECTOR=$SCRATCH/failing-collector
cat >"$FAILING_COLLECTOR" <<'EOF'
#!/bin/sh
while [ $# -gt 0 ]; do
    case $1 in -o) out=$2; shift 2 ;; *) shift ;; esac
done
mkdir -p "$out" && echo half >"$out/cpu"
echo "collect-linux-info: the disk gave out" >&2
exit 1
EOF
# The other cuts its own connection halfway: the session's sshd process is
# the first sshd above it, and ending it ends this connection alone.
CUTTING_COLLECTOR=$SCRATCH/cutting-collector
cat >"$CUTTING_COLLECTOR" <<'EOF'
#!/bin/sh
while [ $# -gt 0 ]; do
    case $1 in -o) out=$2; shift 2 ;; *) shift ;; esac
done
mkdir -p "$out" && echo half >"$out/cpu"
pid=$$
while [ "$pid" -gt 1 ]; do
    if [ "$(cat "/proc/$pid/comm")" = sshd ]; then
        kill -KILL "$pid"
        exit 1
    fi
    pid=$(cut -d' ' -f4 "/proc/$pid/stat")
done
echo "no sshd above the collector" >&2
exit 1
EOF
FAILING=dornaset-ansible-failing
CUT=dornaset-ansible-cut
inventory "$SCRATCH/inventory.yml" "$HOST_A$HOST_A_VARS" "$HOST_B" "$CLOSED" \
    "$FAILING: { dornaset_collector: $FAILING_COLLECTOR }" "$CUT: { dornaset_collector: $CUTTING_COLLECTOR }"
OUT=$SCRATCH/archives

# --- the request is checked before any host is contacted --------------------

# A missing output folder, and one that cannot be made: the run stops with the
# reason, and no host was touched.
echo "not a folder" >"$SCRATCH/a-file"
for case in "no output|dornaset_output is not set|" \
    "output is a file|a-file already exists as a file|dornaset_output=a-file"; do
    what=${case%%|*}
    rest=${case#*|}
    reason=${rest%%|*}
    extra=${rest#*|}
    play "$SCRATCH/request.log" -i "$SCRATCH/inventory.yml" "$PLAYBOOK" ${extra:+-e "$extra"}
    status=$?
    [ "$status" != 0 ] || fail "$what: the run succeeded"
    grep -q "$reason" "$SCRATCH/request.log" || fail "$what: the run does not say '$reason' (log: $(cat "$SCRATCH/request.log"))"
    ! grep -q 'TASK \[Make a private folder' "$SCRATCH/request.log" || fail "$what: the run went on to the hosts"
    expect_nothing_left "$what"
done
[ ! -e "$OUT" ] || fail "a run without dornaset_output made $OUT"

# --- the fleet: two hosts collected, one unreachable, two failing ------------

# Archives of an earlier run: none may survive as if it were this run's.
mkdir "$OUT"
for host in "$HOST_A" "$CLOSED" "$FAILING"; do
    echo stale >"$OUT/$host.tar.gz"
done
# A relative output folder is one in the directory ansible-playbook runs in,
# not beside the playbook (where fetch would put it).
play "$SCRATCH/run.log" -i "$SCRATCH/inventory.yml" "$PLAYBOOK" -e dornaset_output=archives
status=$?
# 4: some host was unreachable, which Ansible reports before failed ones (2).
[ "$status" = 4 ] || fail "ansible-playbook exit status $status, expected 4 (log: $(cat "$SCRATCH/run.log"))"
for host in "$HOST_A" "$HOST_B"; do
    expect_counter "$SCRATCH/run.log" "$host" unreachable 0
    expect_counter "$SCRATCH/run.log" "$host" failed 0
done
expect_counter "$SCRATCH/run.log" "$CLOSED" unreachable 1
expect_counter "$SCRATCH/run.log" "$CLOSED" failed 0
# A connection lost after the host's folder was made is a failure, so that
# the folder is still removed.
for host in "$FAILING" "$CUT"; do
    expect_counter "$SCRATCH/run.log" "$host" unreachable 0
    expect_counter "$SCRATCH/run.log" "$host" failed 1
done
grep -q "fatal: \[$CUT\]: FAILED.*closed by remote host" "$SCRATCH/run.log" ||
    fail "$CUT is not reported failed for its broken connection (log: $(cat "$SCRATCH/run.log"))"

expect_entries "the output folder" "$OUT" "$HOST_A.log" "$HOST_A.tar.gz" "$HOST_B.log" "$HOST_B.tar.gz" "$FAILING.log"
grep -q 'the disk gave out' "$OUT/$FAILING.log" 2>/dev/null || fail "$FAILING.log lacks the failing collector's message"
expect_nothing_left "the run"
# The collector ran in a private folder under the hosts' temporary folder:
# the emptiness above is no accident of the folder being unused.
for host in "$HOST_A" "$HOST_B"; do
    grep -q "wrote $HOSTTMP/dornaset\.[^/]*/linux-info.tar.gz" "$OUT/$host.log" ||
        fail "$host.log does not show the collector writing under $HOSTTMP: $(cat "$OUT/$host.log" 2>&1)"
done

# The archive's entries belong to the user the collector ran as.
owners=$(tar -tvzf "$OUT/$HOST_A.tar.gz" | awk '{ sub(/\/.*/, "", $2); print $2 }' | sort -u | tr '\n' ' ')
[ "$owners" = "$DORNASET_SSH_USER " ] ||
    fail "$HOST_A.tar.gz holds files of '$owners', expected only $DORNASET_SSH_USER's"

# --- the archives become data files naming this machine ----------------------

BATCH=$OUT

DATA=$SCRATCH/data
mkdir "$DATA"
"$DORNASET_CLI" run --batch "$BATCH" --output "$DATA" >"$SCRATCH/batch.log" 2>&1 ||
    fail "run --batch exit status $? (log: $(cat "$SCRATCH/batch.log"))"

this_host=$(hostname)
this_host=${this_host%%.*}
expect_entries "the batch's output folder" "$DATA" "$HOST_A" "$HOST_B"
for host in "$HOST_A" "$HOST_B"; do
    : >"$SCRATCH/kinds"
    for file in "$DATA/$host"/*.dat; do
        [ -f "$file" ] || continue
        "$DORNASET_CLI" decode "$file" >"$SCRATCH/decoded.json" || { fail "cannot decode $file"; continue; }
        read -r kind name <<EOF
$(python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(d["file"], d["header"]["hostName"])' "$SCRATCH/decoded.json")
EOF
        [ "$name" = "$this_host" ] || fail "$file names host '$name', this machine is '$this_host'"
        echo "$kind" >>"$SCRATCH/kinds"
    done
    kinds=$(sort "$SCRATCH/kinds" | tr '\n' ' ')
    [ "$kinds" = "hardware software " ] || fail "$host: data files of kinds '$kinds', expected one hardware and one software"
done

if [ "$FAILURES" -gt 0 ]; then
    printf '%s failure(s)\n' "$FAILURES" >&2
    exit 1
fi
exit 0
