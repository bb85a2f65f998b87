#!/usr/bin/env bash
# Installs a build into a scratch prefix, checks that every file a user needs landed there, and
# runs the installed tools from it: the text store must find the German library in the
# installed tree (by the language alone for de_AT), and the program's own texts with LANG=C;
# quillet-grab must find the installed formats module for a FLAC track, and say which file it
# could not load once the module is gone.
# usage: staged_install.sh BUILD BINDIR LIBDIR DATADIR MANDIR APPID gui|nogui
set -euo pipefail
build=$1 bindir=$2 libdir=$3 datadir=$4 mandir=$5 appid=$6 gui=$7
stage=$(mktemp -d "${TMPDIR:-/tmp}/quillet-stage-XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" >/dev/null
echo "Installed:"
(cd "$stage" && find . -type f | sort)

expect=(
  "$bindir/quillet-cdinfo" "$bindir/quillet-settings" "$bindir/quillet-grab" "$bindir/quillet-cddb"
  "$libdir/quillet/lame_enc.so" "$libdir/quillet/quillet-formats.so" "$libdir/quillet/de.DLL"
  "$mandir/man1/quillet-cdinfo.1" "$mandir/man1/quillet-settings.1"
  "$mandir/man1/quillet-grab.1" "$mandir/man1/quillet-cddb.1"
  "$datadir/applications/$appid.desktop" "$datadir/metainfo/$appid.metainfo.xml"
  "$datadir/icons/hicolor/scalable/apps/$appid.svg"
)
if [ "$gui" = gui ]; then expect+=("$bindir/quillet" "$mandir/man1/quillet.1"); fi
for f in "${expect[@]}"; do
  [ -f "$stage/usr/$f" ] || fail "$f was not installed"
done
# The test builds of the plug-in stay in the build tree.
if ls "$stage/usr/$libdir/quillet" | grep -q lame_enc_no_; then fail "test plug-ins installed"; fi
# The man pages name the installed plug-in directory, not a placeholder.
if grep -l '@QUILLET' "$stage/usr/$mandir/man1/"*.1; then fail "a man page kept a placeholder"; fi

# Each manual page renders without a warning.
for page in "$stage/usr/$mandir/man1/"*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
    fail "man -l $page failed: $warnings"
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
done

# The installed tools, run from a directory of their own with an image that is not there: the
# text of the CD layer's "no disc" message shows which catalogue answered.
work="$stage/work"
mkdir -p "$work"
# Caches of the tools' own, never the user's ~/.cache.
export XDG_CACHE_HOME="$work/cache"
cdinfo() {
  (cd "$work" && env -u LC_ALL -u LC_MESSAGES LANG="$1" QUILLET_CDROM="$work/none.cue" \
    "$stage/usr/$bindir/quillet-cdinfo" 2>&1 || true)
}
for lang in de_DE.UTF-8 de_AT.UTF-8 de; do
  out=$(cdinfo "$lang")
  echo "$out" | grep -q "Fehler CDU001: Keine CD im Laufwerk" ||
    fail "LANG=$lang: no German text from the installed tree: $out"
done
out=$(cdinfo C.UTF-8)
echo "$out" | grep -q "Error CDU001: No CD disk in drive" || fail "LANG=C: $out"
# A FLAC track from a generated disc, through the installed formats module; without it, the
# track is not written and the message names the file the tool looked for.
disc="$work/disc"
python3 "$(dirname "$0")/../tools/mkdisc.py" --lengths 20 "$disc" >/dev/null
grab() {
  (cd "$work" && QUILLET_CDROM="$disc.cue" "$stage/usr/$bindir/quillet-grab" 1 </dev/null 2>&1)
}
settings="$stage/usr/$bindir/quillet-settings"
(cd "$work" && "$settings" set General Format text FLA && "$settings" set AccurateRip Lookup int 0 &&
  "$settings" set Files Directory text "$work/out" && "$settings" set Files FilePattern text "%n") >/dev/null
mkdir -p "$work/out"
out=$(grab) || fail "FLAC through the installed module: $out"
flac -s -t "$work/out/01.flac" || fail "the installed module wrote no good FLAC file: $out"
rm -rf "$work/out" && mkdir -p "$work/out"
rm "$stage/usr/$libdir/quillet/quillet-formats.so"
if out=$(grab); then fail "a FLAC track was written without the formats module: $out"; fi
echo "$out" | grep -q "quillet-formats.so could not be loaded: " || fail "no word of the module: $out"
echo "$out" | grep -q "track 1: not written" || fail "the track is not said to be not written: $out"
[ ! -e "$work/out/01.flac" ] || fail "01.flac written without the formats module"
echo "PASS: staged install"
