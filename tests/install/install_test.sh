#!/usr/bin/env bash
# Installs into a staging folder, moves the staged tree elsewhere and runs the installed programs
# from there with the working directory outside the source and build trees; builds the Debian
# package and checks its fields and contents and lintian's verdict; validates the desktop entry and
# the AppStream metadata; renders the man page.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION BUILT_QUORVEX BUILT_TEXDUMP
set -euo pipefail
build=$1 source=$2 version=$3 built_show=$4 built_texdump=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$work"
export SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY

# --- Staged install, moved away from where it was installed.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr --strip >/dev/null
mv "$work/stage" "$work/moved"
root="$work/moved/usr"
expected="bin/quorvex-capture-farm
bin/quorvex-texdump
bin/quorvex-xmrender
games/quorvex
share/applications/quorvex.desktop
share/doc/quorvex/README.md
share/doc/quorvex/changelog.gz
share/doc/quorvex/copyright
share/icons/hicolor/256x256/apps/quorvex.png
share/man/man1/quorvex-capture-farm.1.gz
share/man/man1/quorvex-texdump.1.gz
share/man/man1/quorvex-xmrender.1.gz
share/man/man6/quorvex.6.gz
share/metainfo/quorvex.metainfo.xml
share/quorvex/fonts.conf"
installed=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the expected list:
$(diff <(echo "$expected") <(echo "$installed"))"
for exe in "$root"/bin/* "$root"/games/*; do
  [ -x "$exe" ] || fail "$exe is not executable"
  readelf -S "$exe" | grep -qF .symtab && fail "$exe is not stripped"
  for tree in "$source" "$build"; do
    if grep -qF "$tree" "$exe"; then fail "$exe names the tree $tree"; fi
  done
done

# --- The installed show finds its fonts: its capture of the opening scene (text from 0x600 on) is
# the build tree's, byte for byte; without its fontconfig file the text frames change.
capture() {  # capture EXE OUTDIR
  "$1" --capture "$2/" --fps 10 --until 0x700 >/dev/null 2>"$2.log" || fail "$1 --capture failed: $(cat "$2.log")"
}
capture "$built_show" "$work/cap-build"
capture "$root/games/quorvex" "$work/cap-installed"
diff -rq "$work/cap-build" "$work/cap-installed" >/dev/null || fail "the installed show's capture differs from the build tree's"
mv "$root/share/quorvex/fonts.conf" "$work/fonts.conf.away"
capture "$root/games/quorvex" "$work/cap-nofonts"
mv "$work/fonts.conf.away" "$root/share/quorvex/fonts.conf"
text_frame=$(awk -F'\t' '$2 == "0x061F" { printf "frame-%06d.png", $1; exit }' "$work/cap-build/frames.tsv")
[ -n "$text_frame" ] || fail "no frame at 0x061F in the capture"
[ -n "$text_frame" ] && cmp -s "$work/cap-build/$text_frame" "$work/cap-nofonts/$text_frame" &&
  fail "the text frame $text_frame is the same without the fontconfig file: the comparison proves nothing"

# --- The installed tools: texdump's textures (text among them) are the build tree's; xmrender plays.
mkdir "$work/tex-build" "$work/tex-installed"
"$built_texdump" "$work/tex-build" | awk '{print $1, $2}' >"$work/tex-build.txt"
"$root/bin/quorvex-texdump" "$work/tex-installed" | awk '{print $1, $2}' >"$work/tex-installed.txt"
cmp -s "$work/tex-build.txt" "$work/tex-installed.txt" || fail "quorvex-texdump's textures differ from the build tree's"
"$root/bin/quorvex-xmrender" "$source/src/data/module.xm" "$work/song.wav" --seconds 1 >/dev/null ||
  fail "quorvex-xmrender failed"
[ "$(head -c 4 "$work/song.wav" 2>/dev/null)" = "RIFF" ] || fail "quorvex-xmrender wrote no wave file"

# --- Desktop entry and icon.
desktop="$root/share/applications/quorvex.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate says: $out"
grep -qx 'Exec=quorvex' "$desktop" || fail "the desktop entry does not start the show full screen (Exec=quorvex)"
grep -qx 'Icon=quorvex' "$desktop" || fail "the desktop entry's icon is not quorvex"
icon="$root/share/icons/hicolor/256x256/apps/quorvex.png"
# PNG signature, then IHDR: width 256, height 256, 8 bits, RGBA.
header=$(od -An -tx1 -j0 -N26 "$icon" | tr -d ' \n')
[ "$header" = "89504e470d0a1a0a0000000d4948445200000100000001000806" ] ||
  fail "the icon is not a 256 x 256 RGBA PNG (header $header)"
cmp -s "$icon" "$build/dist/quorvex.png" || fail "the installed icon is not the one made at build time"

# --- AppStream metadata: valid with pedantic hints (the one warning kept: an id that is not reverse
# DNS, for want of a domain), launching the installed desktop entry (validate-tree finds it), its
# newest release the project's version.
metainfo="$root/share/metainfo/quorvex.metainfo.xml"
out=$(appstreamcli validate-tree --pedantic --no-net --override=cid-desktopapp-is-not-rdns=info "$work/moved" 2>&1) ||
  fail "appstreamcli validate-tree: $out"
issues=$(grep -E '^ *[EWIP]: ' <<<"$out" | grep -v 'cid-desktopapp-is-not-rdns' || true)
[ -z "$issues" ] || fail "appstreamcli finds: $issues"
grep -qF '<launchable type="desktop-id">quorvex.desktop</launchable>' "$metainfo" ||
  fail "the metadata does not launch quorvex.desktop"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metadata's newest release is $release, the project's version $version"

# --- Man page: renders without warnings, has its sections and every option of --help.
page="$root/share/man/man6/quorvex.6.gz"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
[ -s "$work/man.err" ] && fail "man -l warns: $(cat "$work/man.err")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS 'EXIT STATUS' FILES EXAMPLES; do
  grep -qx "$section" "$work/man.txt" || fail "the man page has no $section section"
done
for option in $("$root/games/quorvex" --help | grep -o -- '--[a-z]*' | sort -u); do
  grep -qF -- "$option" "$work/man.txt" || fail "the man page does not describe $option"
done
grep -qF "/usr/share/quorvex/fonts.conf" "$work/man.txt" || fail "the man page's FILES does not name fonts.conf"
for tool in xmrender texdump capture-farm; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/quorvex-$tool.1.gz" >"$work/$tool.txt" 2>"$work/$tool.err" ||
    fail "man -l quorvex-$tool failed"
  [ -s "$work/$tool.err" ] && fail "man -l quorvex-$tool warns: $(cat "$work/$tool.err")"
  for option in $("$root/bin/quorvex-$tool" 2>&1 | grep -o -- '--[a-z]*' | sort -u); do
    grep -qF -- "$option" "$work/$tool.txt" || fail "quorvex-$tool's man page does not describe $option"
  done
done

# --- Debian package: fields and contents.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { fail "cpack failed: $(tail -5 "$work/cpack.log")"; exit 1; }
deb="$work/pkg/quorvex_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { fail "no package $deb: $(ls "$work/pkg")"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvex ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), the project's is $version"
[ "$(field Section)" = games ] || fail "Section is $(field Section)"
[ "$(field Recommends)" = ffmpeg ] || fail "Recommends is $(field Recommends)"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
# The run-time packages named by hand and, from shlibdeps, the libraries the show links.
for package in fonts-wine fonts-roboto-unhinted fonts-dejavu-core libegl-mesa0 libgl1-mesa-dri \
               libc6 libsdl2-2.0-0 libfreetype6 libfontconfig1 zlib1g; do
  grep -qx "$package" <<<"$depends" || fail "Depends lacks $package: $(field Depends)"
done
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the Description has no long part: $description"
awk 'length > 80 { exit 1 }' <<<"$description" || fail "the Description has lines longer than 80 characters"
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)
[ "$packaged" = "$expected" ] || fail "the package's files differ from the install:
$(diff <(echo "$expected") <(echo "$packaged"))"
changelog=$(zcat "$root/share/doc/quorvex/changelog.gz" | head -n 1)
[ "${changelog%%;*}" = "quorvex ($version) unstable" ] || fail "the changelog's last entry is not $version: $changelog"

# --- lintian: no errors; only the warning README.md's "Install" explains (the games section with the
# tools in /usr/bin).
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
grep -q '^E: ' "$work/lintian.txt" && fail "lintian finds errors: $(grep '^E: ' "$work/lintian.txt")"
unexpected=$(grep -E '^[EW]: ' "$work/lintian.txt" | grep -v 'package-section-games-but-has-usr-bin' || true)
[ -z "$unexpected" ] || fail "lintian warns: $unexpected"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "install test: all checks passed"
