#!/usr/bin/env bash
# Analysis speed: `varnholt-cli info --json` over about 2000 small MP3 and MP2 files in one
# process, side by side with mediainfo (all files in one call), mp3info (one call) and one
# Python process reading them with mutagen. Prints files per second, ratios and peak memory.
#
# Usage: bench/info_bench.sh            (CLI=path/to/varnholt-cli to skip the Release build,
#                                         FILES=n for another file count, RUNS=n repetitions)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

FILES="${FILES:-2000}" RUNS="${RUNS:-5}" CLI="$CLI" WORK="$WORK" /usr/bin/python3 - <<'PYTHON'
import json
import os
import statistics
import subprocess
import sys
import time

from bench_files import copies, make_sources, write_list
from mutagen.id3 import COMM, ID3, TALB, TIT2, TPE1, TRCK

CLI = os.environ["CLI"]
WORK = os.environ["WORK"]
COUNT = int(os.environ["FILES"])
RUNS = int(os.environ["RUNS"])

# A few encodes of every kind the analyser meets.
sources = make_sources(WORK, ["cbr", "vbr", "mpeg2", "mpeg25", "layer2"])

# Copies with varied tags: ID3v2.3, ID3v2.4 with ID3v1, ID3v1 alone, none.
def add_tags(path, i):
    kind = i % 4
    if kind in (0, 1):
        tag = ID3()
        tag.add(TIT2(encoding=3, text=f"Title {i} ünïcödé"))
        tag.add(TPE1(encoding=3, text=f"Artist {i % 17}"))
        tag.add(TALB(encoding=3, text=f"Album {i % 5}"))
        tag.add(TRCK(encoding=3, text=str(i % 20 + 1)))
        tag.add(COMM(encoding=3, lang="eng", desc="", text="benchmark"))
        tag.save(path, v2_version=3 if kind == 0 else 4, v1=2 if kind == 1 else 0)
    elif kind == 2:
        with open(path, "ab") as f:
            f.write(b"TAG" + f"Title {i}".encode().ljust(30, b"\0") + b"Artist".ljust(30, b"\0") +
                    b"Album".ljust(30, b"\0") + b"2024" + b"benchmark".ljust(28, b"\0") +
                    bytes([0, i % 20 + 1, 17]))


files = copies(WORK, COUNT, sources, add_tags)
total_bytes = sum(os.path.getsize(f) for f in files)
print(f"{len(files)} files ({sum(f.endswith('.mp2') for f in files)} MP2), "
      f"{total_bytes / 1e6:.1f} MB in all")

list_file = write_list(WORK, files)  # the page cache warmed too, for every tool alike

# varnholt-cli must report every file as valid, in argument order.
report = json.loads(subprocess.run([CLI, "info", "--json", *files], check=True,
                                   stdout=subprocess.PIPE).stdout)
assert [r["FileName"] for r in report] == files, "argument order"
invalid = [r["FileName"] for r in report if not r["Valid"]]
assert not invalid, f"not valid: {invalid[:3]}"

MUTAGEN = """
import sys, mutagen
for line in open(sys.argv[1]):
    f = mutagen.File(line.rstrip("\\n"))
    if f is not None:
        (f.info.length, f.info.bitrate, f.info.sample_rate, f.tags and f.tags.keys())
"""

tools = [
    ("varnholt-cli info --json", [CLI, "info", "--json", *files]),
    ("mediainfo --Output=JSON", ["mediainfo", "--Output=JSON", *files]),
    ("mp3info", ["mp3info", "-p", "%f|%a|%t|%l|%r|%Q|%o|%S\n", *files]),
    ("mutagen (python3)", ["/usr/bin/python3", "-c", MUTAGEN, list_file]),
]

results = []
for name, command in tools:
    times, peaks, cpus, codes = [], [], [], set()
    for _ in range(RUNS):
        memory = os.path.join(WORK, "time.txt")
        start = time.perf_counter()
        completed = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", memory, *command],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        codes.add(completed.returncode)
        with open(memory) as f:
            user, system, peak = f.read().split()[-3:]
            peaks.append(int(peak))
            cpus.append(float(user) + float(system))
    results.append((name, min(times), statistics.median(times), max(peaks), codes, min(cpus)))

ours = results[0][1]
print()
print(f"{'tool':28} {'best s':>8} {'median s':>9} {'files/s':>9} {'x slower':>9} {'cpu s':>7} "
      f"{'peak MiB':>9}")
for name, best, median, peak, codes, cpu in results:
    note = "" if codes == {0} else f"  (exit {sorted(codes)})"
    print(f"{name:28} {best:8.3f} {median:9.3f} {len(files) / best:9.0f} {best / ours:9.1f} "
          f"{cpu:7.2f} {peak / 1024:9.1f}{note}")

by_name = {r[0]: r for r in results}
mutagen = by_name["mutagen (python3)"][1]
mediainfo = by_name["mediainfo --Output=JSON"][1]
mp3info = by_name["mp3info"][1]
peak = results[0][3] / 1024
print()
print(f"varnholt-cli: {len(files) / ours:.0f} files/s; {mutagen / ours:.1f} x mutagen (target >= 5), "
      f"{mp3info / ours:.1f} x mp3info (target >= 2.5), {mediainfo / ours:.1f} x mediainfo "
      f"(target >= 15), peak {peak:.1f} MiB (target < 16)")
PYTHON
