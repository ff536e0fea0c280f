#!/usr/bin/env bash
# Conversion speed and memory: `varnholt-cli merge --conform` of a 44.1 kHz join that holds four
# 10-minute 48 kHz inputs (converted, several at once) behind a 44.1 kHz input that holds most of
# the play time (copied), against ffmpeg re-encoding the same four inputs one after another with
# libmp3lame at the same settings (44.1 kHz, 128 kbit/s CBR, lame's default quality). Prints the
# wall times, the speed-up (target: at least 1.5) and the merge's peak memory (target: below
# 64 MiB).
#
# Usage: bench/conform_bench.sh   (CLI=path/to/varnholt-cli to skip the Release build,
#                                  MINUTES=n per 48 kHz input, RUNS=n repetitions, best kept)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

minutes="${MINUTES:-10}"
runs="${RUNS:-3}"
seconds=$((minutes * 60))

# A sweep that never repeats within a minute, so the encoder has real work, at 48 kHz.
echo "making the inputs: four of $minutes minutes at 48 kHz, one of $((4 * minutes + 1)) at 44.1 kHz"
ffmpeg -nostdin -v error -f lavfi \
    -i "aevalsrc='0.3*sin(2*PI*(200+40*mod(t,60))*t)|0.3*sin(2*PI*(300+30*mod(t,60))*t)':s=48000:d=$seconds" \
    -c:a libmp3lame -b:a 128k "$WORK/odd1.mp3"
for i in 2 3 4; do cp "$WORK/odd1.mp3" "$WORK/odd$i.mp3"; done
# The host: one minute at 44.1 kHz, joined to itself (a copy, no encoding) to outlast the four.
ffmpeg -nostdin -v error -f lavfi \
    -i "aevalsrc='0.3*sin(2*PI*(250+40*t)*t)|0.3*sin(2*PI*(350+30*t)*t)':s=44100:d=60" \
    -c:a libmp3lame -b:a 128k "$WORK/minute.mp3"
minutes_list=()
for _ in $(seq $((4 * minutes + 1))); do minutes_list+=("$WORK/minute.mp3"); done
"$CLI" merge -q --force --mixed-ok -o "$WORK/host.mp3" "${minutes_list[@]}"

best() { sort -n | head -n 1; }

ours=()
peak=0
for _ in $(seq "$runs"); do
    rm -f "$WORK/out.mp3"
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" \
        "$CLI" merge -q --conform -o "$WORK/out.mp3" "$WORK/host.mp3" \
        "$WORK/odd1.mp3" "$WORK/odd2.mp3" "$WORK/odd3.mp3" "$WORK/odd4.mp3" 2>"$WORK/err.txt"
    read -r wall kib <"$WORK/time.txt"
    ours+=("$wall")
    [ "$kib" -gt "$peak" ] && peak=$kib
done
converted=$(grep -c "converted (48000 Hz, not 44100 Hz)" "$WORK/err.txt" || true)
[ "$converted" = 4 ] || { echo "expected four inputs converted: $(cat "$WORK/err.txt")" >&2; exit 1; }

theirs=()
for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    for i in 1 2 3 4; do
        ffmpeg -nostdin -v error -y -i "$WORK/odd$i.mp3" -ar 44100 -c:a libmp3lame -b:a 128k \
            "$WORK/ffmpeg$i.mp3"
    done
    end=$(date +%s.%N)
    theirs+=("$(awk "BEGIN { print $end - $start }")")
done

ours_best=$(printf '%s\n' "${ours[@]}" | best)
theirs_best=$(printf '%s\n' "${theirs[@]}" | best)
speedup=$(awk "BEGIN { print $theirs_best / $ours_best }")
peak_mib=$(awk "BEGIN { print $peak / 1024 }")
printf 'varnholt-cli merge --conform (4 x %d min converted + copy): %.2f s (best of %d)\n' \
    "$minutes" "$ours_best" "$runs"
printf 'ffmpeg + libmp3lame, the four one after another:            %.2f s (best of %d)\n' \
    "$theirs_best" "$runs"
printf 'speed-up: %.2f x (target >= 1.5)   peak memory: %.1f MiB (target < 64)\n' \
    "$speedup" "$peak_mib"
if awk "BEGIN { exit !($speedup >= 1.5 && $peak_mib < 64) }"; then
    echo "targets met"
else
    echo "TARGET MISSED"
    exit 1
fi
