#!/bin/sh
# The collector is plain POSIX sh: it parses under dash and busybox sh and
# passes shellcheck in sh mode; so do these tests.
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"
require dash busybox shellcheck
cd "$(dirname "$0")/../.." || exit 1

dash -n "$COLLECTOR" || fail "dash cannot parse the collector"
busybox sh -n "$COLLECTOR" || fail "busybox sh cannot parse the collector"
shellcheck -s sh "$COLLECTOR" || fail "shellcheck finds fault with the collector"
shellcheck -s sh -x tests/tools/*.sh || fail "shellcheck finds fault with the collector tests"

finish
