#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks what lands there: the two programs,
# the desktop entry, the AppStream metainfo, the icons and the manual page (validated with
# desktop-file-validate and appstreamcli), that nothing points back into the build folder, and
# that `cpack -G DEB` builds a package whose dependencies are the expected runtime libraries.
#
# Usage: install_test.sh BUILD-DIR SOURCE-DIR   (exit 0 pass, 1 fail)
set -euo pipefail

build=$(realpath "$1")
source=$(realpath "$2")
id=org.varnholt.Varnholt
tmp=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli cpack dpkg-deb dpkg-shlibdeps readelf python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh test)" >&2; exit 1; }
done

echo "== cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

installed=(
    bin/varnholt
    bin/varnholt-cli
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
    share/icons/hicolor/48x48/apps/$id.png
    share/icons/hicolor/256x256/apps/$id.png
    share/man/man1/varnholt-cli.1
)
for file in "${installed[@]}"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/varnholt" ] && [ -x "$prefix/bin/varnholt-cli" ] || fail "the programs are not executable"

echo "== desktop entry"
desktop=$prefix/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
value() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(value Name)" = "Varnholt" ] || fail "Name is '$(value Name)'"
[ "$(value Exec)" = "varnholt %F" ] || fail "Exec is '$(value Exec)'"
[ "$(value Icon)" = "$id" ] || fail "Icon is '$(value Icon)'"
[ "$(value Categories)" = "AudioVideo;Audio;" ] || fail "Categories is '$(value Categories)'"
[ -n "$(value Comment)" ] || fail "no Comment"
for type in audio/mpeg audio/mp3 audio/x-mp3 audio/x-mpeg audio/mp2 audio/x-mp2; do
    [[ ";$(value MimeType)" == *";$type;"* ]] || fail "MimeType lacks $type"
done

echo "== AppStream metainfo"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate: $metainfo"
# The whole tree: the launchable desktop entry must be found beside the metainfo file.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree: $prefix"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -Eq '<image>https://[^<]+/screenshot\.png</image>' "$metainfo" || fail "no screenshot in the metainfo"

echo "== icons"
# Width and height from the PNG's IHDR chunk (big-endian 32-bit at offsets 16 and 20).
png_size() {
    python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$1"
}
for size in 48 256; do
    got=$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
    [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

echo "== manual page against --help"
# Every option the program's help lists is described in the manual page.
man_text=$(sed 's/\\-/-/g' "$prefix/share/man/man1/varnholt-cli.1")
grep -q '^\.TH VARNHOLT-CLI 1 ' <<<"$man_text" || fail "the manual page has no .TH VARNHOLT-CLI 1 line"
cli=$prefix/bin/varnholt-cli
for command in "" info merge split; do
    # shellcheck disable=SC2086
    options=$("$cli" $command --help | grep -oE '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u)
    [ -n "$options" ] || fail "no options in varnholt-cli $command --help"
    for option in $options; do
        grep -qF -- "$option" <<<"$man_text" || fail "the manual page lacks $option (varnholt-cli $command)"
    done
done

echo "== the installed programs stand alone"
for program in varnholt varnholt-cli; do
    if readelf -d "$prefix/bin/$program" | grep -Eq 'R(UN)?PATH'; then
        fail "$program has a library search path: $(readelf -d "$prefix/bin/$program" | grep -E 'R(UN)?PATH')"
    fi
done
version=$(cd "$tmp" && "$cli" --version) || fail "the installed varnholt-cli --version failed"
[[ "$version" == "varnholt-cli "[0-9]* ]] || fail "varnholt-cli --version printed '$version'"
# The window starts from the prefix (offscreen) and runs until it is stopped.
status=0
(cd "$tmp" && QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp \
    timeout 3 "$prefix/bin/varnholt" >"$tmp/varnholt.log" 2>&1) || status=$?
[ "$status" -eq 124 ] || fail "the installed varnholt ended with status $status: $(cat "$tmp/varnholt.log")"

echo "== cpack -G DEB"
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(find "$tmp/package" -maxdepth 1 -name 'varnholt_*.deb' | head -n 1)
if [ -z "$deb" ]; then
    fail "no .deb made"
else
    dpkg-deb --info "$deb"
    # The dependencies come from dpkg-shlibdeps: exactly these runtime packages (Qt, the audio
    # libraries of the codec layer), each versioned.
    depends=$(dpkg-deb --field "$deb" Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ ]+).*/\1/' | sort | tr '\n' ' ')
    expected="libc6 libebur128-1 libgcc-s1 libmp3lame0 libmpg123-0 libqt6core6 libqt6gui6 libqt6widgets6 libsoxr0 libstdc++6 libtwolame0 "
    [ "$names" = "$expected" ] || fail "Depends: $depends (expected the packages $expected)"
    [[ "$depends" == *"libqt6widgets6 (>= "* ]] || fail "Depends has no version for libqt6widgets6"
    [ "$(dpkg-deb --field "$deb" Package)" = varnholt ] || fail "the package is not named varnholt"
    contents=$(dpkg-deb --contents "$deb")
    for file in "${installed[@]}"; do
        grep -qF "./usr/$file" <<<"$contents" || fail "the package lacks /usr/$file"
    done
    dpkg-deb -x "$deb" "$tmp/unpacked"
    for program in varnholt varnholt-cli; do
        # As folder names (with the slash behind them), so that a short checkout path such as
        # /src is not found inside unrelated text.
        if grep -qaF -e "$build/" -e "$source/" "$tmp/unpacked/usr/bin/$program"; then
            fail "the packaged $program names the build or source folder"
        fi
    done
    desktop-file-validate "$tmp/unpacked/usr/share/applications/$id.desktop" ||
        fail "desktop-file-validate on the packaged entry"
    # The window's translations are built into it (resource names are stored in UTF-16); Qt's
    # own come from the package it recommends.
    python3 -c 'import sys; sys.exit("varnholt_de.qm".encode("utf-16-be") not in open(sys.argv[1], "rb").read())' \
        "$tmp/unpacked/usr/bin/varnholt" || fail "the packaged varnholt lacks its German translation"
    [[ "$(dpkg-deb --field "$deb" Recommends)" == *qt6-translations-l10n* ]] ||
        fail "the package does not recommend qt6-translations-l10n (Qt's own translations)"
fi

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all install checks passed"
