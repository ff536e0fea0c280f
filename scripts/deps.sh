#!/usr/bin/env bash
# Installs the Debian packages a build or test needs, when any is missing.
# Usage: scripts/deps.sh build|test|bench
set -euo pipefail

build_pkgs=(g++ cmake ninja-build pkg-config libgtest-dev nlohmann-json3-dev libcli11-dev qt6-base-dev
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libmpg123-dev libsoxr-dev libmp3lame-dev
    libtwolame-dev libebur128-dev)
test_pkgs=(lame ffmpeg mpg123 sox python3 python3-mutagen mp3val mediainfo clang libclang-rt-14-dev clang-format
    clang-tidy dpkg-dev desktop-file-utils appstream loudgain twolame)
bench_pkgs=(mediainfo mp3info mp3wrap python3-mutagen time loudgain)

wanted=("${build_pkgs[@]}")
case "${1:-build}" in
    build) ;;
    test) wanted+=("${test_pkgs[@]}") ;;
    bench) wanted+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
    *) echo "usage: $0 build|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
