#!/usr/bin/env bash
# Adding files in the window against the command line: the time from handing about 2000 small
# MP3 and MP2 files to the main window (offscreen) until the list is complete, beside
# `varnholt-cli info --json` over the same files, one Release build, runs taking turns.
# Targets: the window's add takes at most 1.5 x the command line's time, and its event loop comes
# round at least every 100 ms meanwhile (the longest gap between the events of a 10 ms timer).
#
# Usage: bench/add_bench.sh            (FILES=n for another file count, RUNS=n repetitions)
BENCH_GUI=1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
mkdir -m 700 "$WORK/runtime"

FILES="${FILES:-2000}" RUNS="${RUNS:-5}" CLI="$CLI" ADD="$ADD" WORK="$WORK" \
    "$PYTHON" - <<'PYTHON'
import os
import statistics
import subprocess
import time

from bench_files import copies, make_sources, write_list
from mutagen.id3 import ID3, TALB, TIT2, TPE1, TRCK

CLI, ADD, WORK = os.environ["CLI"], os.environ["ADD"], os.environ["WORK"]
COUNT, RUNS = int(os.environ["FILES"]), int(os.environ["RUNS"])

sources = make_sources(WORK, ["cbr", "vbr", "mpeg2", "layer2"])


def add_tags(path, i):
    if i % 3 == 0:
        tag = ID3()
        tag.add(TIT2(encoding=3, text=f"Title {i}"))
        tag.add(TPE1(encoding=3, text=f"Artist {i % 17}"))
        tag.add(TALB(encoding=3, text=f"Album {i % 5}"))
        tag.add(TRCK(encoding=3, text=str(i % 20 + 1)))
        tag.save(path, v2_version=3, v1=2 if i % 2 else 0)


files = copies(WORK, COUNT, sources, add_tags)
print(f"{len(files)} files, {sum(os.path.getsize(f) for f in files) / 1e6:.1f} MB in all")
list_file = write_list(WORK, files)  # the page cache warmed too, for both alike

env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=os.path.join(WORK, "runtime"),
           XDG_CONFIG_HOME=os.path.join(WORK, "config"))
cli_times, add_times, gaps = [], [], []
for _ in range(RUNS):
    start = time.perf_counter()
    subprocess.run([CLI, "info", "--json", *files], check=True, stdout=subprocess.DEVNULL)
    cli_times.append(time.perf_counter() - start)
    out = subprocess.run([ADD, list_file], check=True, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout.split()
    assert int(out[1]) == len(files), f"rows {out[1]} of {len(files)}"
    add_times.append(float(out[0]))
    gaps.append(int(out[3]))

print()
print(f"{'':34} {'best s':>8} {'median s':>9}")
print(f"{'varnholt-cli info --json':34} {min(cli_times):8.3f} {statistics.median(cli_times):9.3f}")
print(f"{'window: add to complete list':34} {min(add_times):8.3f} {statistics.median(add_times):9.3f}")
ratio = statistics.median(add_times) / statistics.median(cli_times)
print(f"\nwindow / command line (medians): {ratio:.2f} x (target <= 1.5)")
print(f"longest event-loop gap while adding: median {statistics.median(gaps)} ms, "
      f"worst {max(gaps)} ms (target <= 100)")
PYTHON
