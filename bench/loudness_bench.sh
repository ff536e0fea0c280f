#!/usr/bin/env bash
# Loudness measuring speed: `varnholt-cli info --loudness` over the 40 inputs of the merge
# benchmark (tagged copies of two 5-minute 128 kbit/s encodes, about 200 MB) in one process,
# which measures several files at once, side by side with loudgain (all files in one call) and
# ffmpeg's ebur128 filter run on one file after another. Prints the times, the ratios, and the
# largest difference of the integrated loudness from ffmpeg's.
#
# Usage: bench/loudness_bench.sh   (CLI=path/to/varnholt-cli to skip the Release build,
#                                   INPUTS=n, MINUTES=n, RUNS=n repetitions)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

INPUTS="${INPUTS:-40}" MINUTES="${MINUTES:-5}" RUNS="${RUNS:-3}" CLI="$CLI" WORK="$WORK" \
    "$PYTHON" - <<'PYTHON'
import json
import os
import re
import shutil
import statistics
import subprocess
import time

from mutagen.id3 import ID3, TALB, TIT2, TPE1, TRCK

CLI = os.environ["CLI"]
WORK = os.environ["WORK"]
INPUTS = int(os.environ["INPUTS"])
SECONDS = int(float(os.environ["MINUTES"]) * 60)
RUNS = int(os.environ["RUNS"])


def encode(path, freq):
    # A tone with pink noise under it, so that the loudness is not that of a bare sine.
    wav = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                            f"sine=f={freq}:d={SECONDS}", "-f", "lavfi", "-i",
                            f"anoisesrc=c=pink:a=0.05:d={SECONDS}", "-filter_complex",
                            "amix=inputs=2", "-ar", "44100", "-ac", "2", "-f", "wav", "-"],
                           stdout=subprocess.PIPE)
    lame = subprocess.Popen(["lame", "--quiet", "-b", "128", "-", path], stdin=wav.stdout)
    wav.stdout.close()
    return lame


# As the merge benchmark: two encodes, then copies of them, each with its own tags.
sources = [os.path.join(WORK, f"source{i}.mp3") for i in range(2)]
for p in [encode(path, 330 + 110 * i) for i, path in enumerate(sources)]:
    assert p.wait() == 0
folder = os.path.join(WORK, "inputs")
os.mkdir(folder)
inputs = []
for i in range(INPUTS):
    path = os.path.join(folder, f"{i + 1:02d} track.mp3")
    shutil.copyfile(sources[i % 2], path)
    tag = ID3()
    tag.add(TIT2(encoding=1, text=f"Track {i + 1}"))
    tag.add(TPE1(encoding=1, text="Benchmark Artist"))
    tag.add(TALB(encoding=1, text="Benchmark Album"))
    tag.add(TRCK(encoding=1, text=str(i + 1)))
    tag.save(path, v2_version=3, v1=2)
    inputs.append(path)
total = sum(os.path.getsize(p) for p in inputs)
print(f"{len(inputs)} inputs of {SECONDS / 60:.0f} min, {total / 1e6:.1f} MB in all")
for path in inputs:  # a warm page cache for every tool
    with open(path, "rb") as f:
        f.read()


def timed(commands):
    """The median wall time of running `commands` (one after another) RUNS times."""
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        for command in commands:
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


ours = timed([[CLI, "info", "--loudness", *inputs]])
ffmpeg = timed([["ffmpeg", "-nostdin", "-hide_banner", "-i", p, "-af", "ebur128=peak=true",
                 "-f", "null", "-"] for p in inputs])
results = [("varnholt-cli info --loudness", ours), ("ffmpeg ebur128, one file after another", ffmpeg)]
if shutil.which("loudgain"):
    results.append(("loudgain (one call, all files)", timed([["loudgain", "-s", "s", *inputs]])))
print(f"{'':40s} {'seconds':>8s} {'x ours':>7s}")
for name, seconds in results:
    print(f"{name:40s} {seconds:8.2f} {seconds / ours:7.2f}")

# Our figures against ffmpeg's, file by file (the two sources).
report = json.loads(subprocess.run([CLI, "info", "--json", "--loudness", *inputs[:2]],
                                   capture_output=True, text=True, check=True).stdout)
worst = 0.0
for entry, path in zip(report, inputs[:2]):
    out = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-af", "ebur128",
                          "-f", "null", "-"], capture_output=True, text=True).stderr
    lufs = float(re.findall(r"I:\s+(-?[0-9.]+) LUFS", out)[-1])
    worst = max(worst, abs(entry["LoudnessLUFS"] - lufs))
print(f"largest difference from ffmpeg's integrated loudness: {worst:.2f} LU")
fastest = min(seconds for name, seconds in results[1:])
print(f"{'PASS' if fastest / ours >= 3 else 'FAIL'}: {fastest / ours:.1f} x the fastest other "
      "(target: at least 3 x)")
PYTHON
