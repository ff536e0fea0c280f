#!/usr/bin/env bash
# Peak memory (maximum resident set, /usr/bin/time -v) where a file claims much and the work is
# small: `varnholt-cli merge --first-id3v2` over a first input holding a 200 MB picture and over
# one whose tag claims 256 MiB in a 300 MB file, `--cover` with a picture at the 16 MiB cap, the
# window showing the details of the 200 MB-picture file and of the 256 MiB claim, and the window
# started over a 1 GB settings file. Each must stay under LIMIT_MIB (64). The large files are
# real bytes, not holes, so the readers meet them as they would on a disk.
#
# Usage: bench/memory_bench.sh   (CLI=path/to/varnholt-cli WINDOW=path/to/varnholt to skip the
#                                 Release build, LIMIT_MIB=n, KEEP_WORK=1 keeps the files)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LIMIT_MIB="${LIMIT_MIB:-64}"
if [ -z "${CLI:-}" ] || [ -z "${WINDOW:-}" ]; then
    build="${BENCH_MEMORY_BUILD_DIR:-$ROOT/build-bench-memory}"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_BUILD_GUI=ON \
            -DVARNHOLT_BUILD_TESTS=OFF >/dev/null
    fi
    cmake --build "$build" --target varnholt-cli varnholt >/dev/null
    CLI="$build/bin/varnholt-cli"
    WINDOW="$build/bin/varnholt"
fi
WORK="$(mktemp -d "${TMPDIR:-/tmp}/varnholt-memory.XXXXXX")"
cleanup() { [ "${KEEP_WORK:-0}" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=10" -ac 2 -ar 44100 -b:a 128k \
    -id3v2_version 0 -write_xing 0 "$WORK/b.mp3"
WORK="$WORK" python3 - <<'PYTHON'
import os
import struct

work = os.environ["WORK"]
audio = open(os.path.join(work, "b.mp3"), "rb").read()
chunk = bytes(1 << 20)


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def jpeg_header(width, height):
    return (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
            b"\xff\xc0\x00\x11\x08" + struct.pack(">HH", height, width) +
            b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01")


def write_zeros(f, count):
    while count > 0:
        n = min(count, len(chunk))
        f.write(chunk[:n])
        count -= n


# The first input: an ID3v2.3 tag with a 200 MB front cover, then the audio.
with open(os.path.join(work, "pic200.mp3"), "wb") as f:
    image = jpeg_header(600, 400)
    head = b"\0image/jpeg\0\x03\0"
    data = 200_000_000
    title = b"TIT2" + struct.pack(">I", 4) + b"\0\0\0Big"
    apic = b"APIC" + struct.pack(">I", len(head) + data) + b"\0\0" + head
    f.write(b"ID3\x03\0\0" + synchsafe(len(title) + len(apic) + data) + title + apic + image)
    write_zeros(f, data - len(image))
    f.write(audio)
# A tag that claims 256 MiB (the largest size its header holds) in front of 300 MB of audio.
with open(os.path.join(work, "claim.mp3"), "wb") as f:
    f.write(b"ID3\x03\0\0" + synchsafe((256 << 20) - 1))
    for _ in range(300_000_000 // len(audio) + 1):
        f.write(audio)
# A cover at the cap.
with open(os.path.join(work, "cover.jpg"), "wb") as f:
    image = jpeg_header(800, 800)
    f.write(image)
    write_zeros(f, (16 << 20) - len(image))
# A settings file of 1 GB of lines.
os.makedirs(os.path.join(work, "config", "varnholt"))
with open(os.path.join(work, "config", "varnholt", "varnholt.ini"), "wb") as f:
    block = b"[Merge]\nTolerate Errors=1\n" + b"Filler Key=0123456789 some value\n" * 32768
    for _ in range(1_000_000_000 // len(block) + 1):
        f.write(block)
PYTHON

failed=0
# Prints the peak of a /usr/bin/time -v report and whether it is within the limit.
report() {
    local what=$1 log=$2
    local kib
    kib=$(awk '/Maximum resident set size/ {print $6}' "$log")
    local mib=$((kib / 1024))
    local verdict=ok
    if [ "$mib" -ge "$LIMIT_MIB" ]; then verdict="OVER $LIMIT_MIB MiB"; failed=1; fi
    printf '%-58s %6d MiB  %s\n' "$what" "$mib" "$verdict"
}

cli() {
    local what=$1
    shift
    /usr/bin/time -v -o "$WORK/time.log" "$CLI" "$@" >/dev/null 2>"$WORK/stderr.log" || true
    report "$what" "$WORK/time.log"
}

# Runs the window on the offscreen platform until it has done its start-up work: its processor
# time stands still for a second. Then ends it and reports its peak.
window() {
    local what=$1
    shift
    local runtime
    runtime="$(mktemp -d "$WORK/runtime.XXXXXX")"
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="${CONFIG:-$WORK/none}" \
        /usr/bin/time -v -o "$WORK/time.log" "$WINDOW" "$@" >/dev/null 2>&1 &
    local timer=$!
    local program=""
    for _ in $(seq 1 100); do
        program=$(cat "/proc/$timer/task/$timer/children" 2>/dev/null | tr -d ' ')
        [ -n "$program" ] && break
        sleep 0.1
    done
    local last=-1 still=0
    while [ -n "$program" ] && [ -e "/proc/$program" ] && [ "$still" -lt 10 ]; do
        sleep 0.1
        local ticks
        ticks=$(awk '{print $14 + $15}' "/proc/$program/stat" 2>/dev/null || echo -1)
        if [ "$ticks" = "$last" ]; then still=$((still + 1)); else still=0; fi
        last=$ticks
    done
    [ -n "$program" ] && kill -TERM "$program" 2>/dev/null || true
    wait "$timer" || true
    report "$what" "$WORK/time.log"
}

echo "limit: $LIMIT_MIB MiB; varnholt-cli: $CLI; window: $WINDOW"
cli "merge --first-id3v2, first input with a 200 MB picture" merge -q --force --id3v2 \
    --first-id3v2 -o "$WORK/out1.mp3" "$WORK/pic200.mp3" "$WORK/b.mp3"
cli "merge --first-id3v2, a 256 MiB tag claim in a 300 MB file" merge -q --force --mixed-ok \
    --id3v2 --first-id3v2 -o "$WORK/out2.mp3" "$WORK/claim.mp3" "$WORK/b.mp3"
cli "merge --cover at the 16 MiB cap" merge -q --force --id3v2 --cover "$WORK/cover.jpg" \
    -o "$WORK/out3.mp3" "$WORK/b.mp3" "$WORK/b.mp3"
window "window: details of the 200 MB-picture file" "$WORK/pic200.mp3" "$WORK/b.mp3"
window "window: details of the 256 MiB tag claim" "$WORK/claim.mp3" "$WORK/b.mp3"
CONFIG="$WORK/config" window "window: start over a 1 GB settings file"
exit "$failed"
