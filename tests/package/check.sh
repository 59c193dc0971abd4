#!/usr/bin/env bash
# The Debian package, tried as an operator would: build it with
# scripts/package, check what it holds, install it with apt-get, run the
# installed programs from a folder outside the source tree, then remove it
# and check that nothing of it stays.
#
# Only what this script installed is removed again. On a machine where a
# dornaset package is installed already, the test is skipped (exit 77)
# rather than replace the operator's own copy.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd -P)

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
step() { printf 'package: %s\n' "$*" >&2; }

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi

if dpkg-query -W -f='${Status}' dornaset 2>/dev/null | grep -q 'installed'; then
  echo "SKIP: a dornaset package is installed on this machine already; the package test would replace it" >&2
  exit 77
fi

step "building the package"
start=$(date +%s)
deb=$(./scripts/package)
step "built $deb in $(( $(date +%s) - start )) s"
case $deb in
  /*.deb) ;;
  *) echo "FAIL: scripts/package printed no absolute .deb path: $deb" >&2; exit 1 ;;
esac
[ -f "$deb" ] || { echo "FAIL: no file at $deb" >&2; exit 1; }

# ---- what the package holds --------------------------------------------------
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/dornaset /usr/bin/dornaset-cli /usr/bin/dornaset-collect \
            /usr/share/dornaset/collect-linux-info \
            /usr/share/man/man1/dornaset.1.gz /usr/share/man/man1/dornaset-cli.1.gz \
            /usr/share/man/man1/dornaset-collect.1.gz \
            /usr/share/applications/dornaset.desktop \
            /usr/share/icons/hicolor/scalable/apps/dornaset.svg \
            /usr/share/doc/dornaset/examples/Config.ini /usr/share/doc/dornaset/README.md \
            /usr/share/doc/dornaset/copyright; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in qt6-translations-l10n fonts-ipafont-gothic libqt6widgets6 libcurl4 libarchive13 libssl3; do
  grep -q "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
version=$(dpkg-deb -f "$deb" Version)

step "lintian"
# Errors fail the test; the accepted warnings are listed in README.
if lintian_out=$(lintian --fail-on error "$deb" 2>&1); then :; else
  fail "lintian reports errors:"$'\n'"$lintian_out"
fi

# ---- installed ---------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/dornaset-package-test.XXXXXX")
# The packages this installation brings in besides dornaset itself, as apt
# plans them; exactly these go again at the end.
installed_new=$(apt-get -s install "$deb" 2>/dev/null | awk '/^Inst / && $2 != "dornaset" {print $2}' | tr '\n' ' ')
cleanup() {
  # Whatever happened above, the machine ends as it was.
  if dpkg-query -W -f='${Status}' dornaset 2>/dev/null | grep -q 'installed'; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y -qq dornaset $installed_new >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "installing with apt-get${installed_new:+ (also: $installed_new)}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >"$work/apt-install.log" 2>&1 ||
  { cat "$work/apt-install.log" >&2; echo "FAIL: apt-get install" >&2; exit 1; }

listed=$(dpkg -L dornaset)

# From a folder that has nothing to do with the source tree, and with an
# empty configuration folder, so no Config.ini of the developer's is used.
mkdir -p "$work/home" "$work/run"
cd "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config TZ=Asia/Tokyo

[ "$(command -v dornaset-cli)" = /usr/bin/dornaset-cli ] || fail "dornaset-cli is not /usr/bin/dornaset-cli on the PATH"
[ "$(command -v dornaset-collect)" = /usr/bin/dornaset-collect ] || fail "dornaset-collect is not on the PATH"

dornaset-cli --version | grep -qF "$version" || fail "dornaset-cli --version does not name $version"
for piece in /usr/share/dornaset/ansible/collect.yml /usr/share/bash-completion/completions/dornaset-cli; do
  grep -qxF "$piece" <<<"$listed" || fail "the package does not install $piece"
done

for program in /usr/bin/dornaset /usr/bin/dornaset-cli; do
  if ldd "$program" | grep -q 'not found'; then fail "$program misses libraries: $(ldd "$program" | grep 'not found')"; fi
  # Built with the build paths mapped away: nothing the program could look
  # for in the source or build tree at run time.
  if grep -qaF "$repo" "$program"; then fail "$program holds the source tree's path $repo"; fi
  if file "$program" | grep -q 'not stripped'; then fail "$program is not stripped"; fi
done

step "a local job with the installed dornaset-cli"
sample=$repo/tests/samples/debian10_virtualbox_3nic_dvd
mkdir out
if dornaset-cli run --linux-info "$sample" --output out >"$work/run.log" 2>&1; then
  shopt -s nullglob
  hardware=(out/KZ-0-12*.dat)
  software=(out/KZ-0-01*.dat)
  shopt -u nullglob
  if [ "${#hardware[@]}" -ne 1 ] || [ "${#software[@]}" -ne 1 ]; then
    fail "the job did not leave one hardware and one software file: $(ls out)"
  else
    for f in "${hardware[0]}" "${software[0]}"; do
      if dornaset-cli decode "$f" >"$work/decoded.json" 2>"$work/decode.err"; then
        python3 - "$work/decoded.json" "$(cat "$sample/hostname")" <<'PY' || fail "decode of $f does not name the sample's host"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
text = json.dumps(doc, ensure_ascii=False)
sys.exit(0 if sys.argv[2] in text else 1)
PY
      else
        fail "dornaset-cli decode $f: $(cat "$work/decode.err")"
      fi
    done
  fi
  [ -s out/operations.log ] || fail "the job wrote no operations.log"
else
  fail "dornaset-cli run failed: $(cat "$work/run.log")"
fi

step "the operator's own Config.ini"
# Found in ~/.config/dornaset/: the job then wants to upload instead of
# asking for an output folder. The host line is refused before any request,
# so no connection is made: exit 1 (a stage failed), where a job that found
# no Config.ini would stop at the missing output folder with 2.
mkdir -p "$HOME/.config/dornaset" "$work/tmp"
printf 'not a host\n\n0\nuser\nsecret\n' >"$HOME/.config/dornaset/Config.ini"
chmod 600 "$HOME/.config/dornaset/Config.ini"
set +e; TMPDIR=$work/tmp dornaset-cli run --linux-info "$sample" >"$work/config.log" 2>&1; status=$?; set -e
[ "$status" -eq 1 ] || fail "with ~/.config/dornaset/Config.ini: status $status, $(cat "$work/config.log")"
rm -f "$HOME/.config/dornaset/Config.ini"

step "the collector on the PATH"
if dornaset-collect -o "$work/collected" 2>"$work/collect.log"; then
  [ -s "$work/collected/os" ] || fail "dornaset-collect wrote no os file"
else
  fail "dornaset-collect: $(cat "$work/collect.log")"
fi

step "manual pages and the desktop entry"
for page in dornaset dornaset-cli dornaset-collect; do
  [ "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page" 2>&1)"
done
desktop-file-validate /usr/share/applications/dornaset.desktop || fail "desktop-file-validate"
grep -qx 'Icon=dornaset' /usr/share/applications/dornaset.desktop || fail "the desktop entry names no dornaset icon"

# ---- removed -----------------------------------------------------------------
cd "$repo"
step "removing"
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y -qq dornaset $installed_new >"$work/apt-remove.log" 2>&1 ||
  { cat "$work/apt-remove.log" >&2; fail "apt-get remove --purge"; }
if dpkg-query -W -f='${Status}' dornaset 2>/dev/null | grep -q 'installed'; then fail "dornaset is still installed"; fi
while IFS= read -r path; do
  if [ -z "$path" ] || [ "$path" = /. ]; then continue; fi
  if [ -L "$path" ] || [ -f "$path" ]; then
    fail "left behind: $path"
  elif [ -d "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1; then
    # A folder stays only when another package owns it too.
    fail "left behind: folder $path"
  fi
done <<<"$listed"

if [ "$failures" -gt 0 ]; then
  echo "package: $failures failure(s)" >&2
  exit 1
fi
step "all checks passed ($(( $(date +%s) - start )) s)"
