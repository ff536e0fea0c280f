#!/usr/bin/env bash
# Merge speed: `varnholt-cli merge` (tagged: --id3v1 --id3v2 --title T --cue filenames; untagged
# with its default header rebuild, and with --no-vbr-fix) of 40 tagged inputs of about 5 minutes (about 200 MB) side by side with cat of
# the same files, a plain copy of the exact audio ranges
# (1 MiB read/write pieces, copy_file_range pieces, and read/write flushed to the disk before
# the end as the merge's output is), mp3wrap and ffmpeg's concat demuxer, all with a warm page
# cache. Prints the time per output byte relative to cat and peak memory.
#
# Usage: bench/merge_bench.sh   (CLI=path/to/varnholt-cli to skip the Release build,
#                                INPUTS=n, MINUTES=n, RUNS=n repetitions)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The reference copy: the exact ranges, one piece of at most 1 MiB at a time.
cat > "$WORK/rangecopy.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { Piece = 1 << 20 };

static int out;
static atomic_llong written;
static atomic_int done;

/* Hands what has been written to the kernel for write-back, beside the copy. */
static void* writeback(void* unused)
{
    long long flushed = 0;
    (void)unused;
    for (;;) {
        long long w = atomic_load(&written) & ~4095LL;
        if (w > flushed) {
            sync_file_range(out, flushed, w - flushed, SYNC_FILE_RANGE_WRITE);
            flushed = w;
        } else if (atomic_load(&done)) {
            return NULL;
        } else {
            usleep(100);
        }
    }
}

/* rangecopy rw|cfr|flushed OUTPUT LIST: LIST holds "start end path" lines. "flushed" is rw with
   write-back beside the copy and an fsync at the end: the durable copy at its quickest. */
int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    int kernel = argv[1][0] == 'c';
    int flushed = argv[1][0] == 'f';
    out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FILE* list = fopen(argv[3], "r");
    if (out < 0 || !list) return 1;
    pthread_t thread;
    if (flushed && pthread_create(&thread, NULL, writeback, NULL) != 0) return 1;
    char* buffer = kernel ? NULL : malloc(Piece);
    long long start, end;
    char path[4096];
    off_t outOffset = 0;
    while (fscanf(list, "%lld %lld %4095[^\n]\n", &start, &end, path) == 3) {
        int in = open(path, O_RDONLY);
        if (in < 0) return 1;
        while (start < end) {
            size_t piece = end - start < Piece ? (size_t)(end - start) : Piece;
            if (kernel) {
                off_t inOffset = start;
                ssize_t n = copy_file_range(in, &inOffset, out, &outOffset, piece, 0);
                if (n <= 0) return 1;
                start += n;
            } else {
                ssize_t n = pread(in, buffer, piece, start);
                if (n <= 0 || write(out, buffer, (size_t)n) != n) return 1;
                start += n;
                atomic_fetch_add(&written, n);
            }
        }
        close(in);
    }
    if (flushed) {
        atomic_store(&done, 1);
        pthread_join(thread, NULL);
        if (fsync(out) != 0) return 1;
    }
    return close(out) == 0 ? 0 : 1;
}
C
if command -v cc >/dev/null; then cc -O2 -pthread -o "$WORK/rangecopy" "$WORK/rangecopy.c"; else c++ -x c -O2 -pthread -o "$WORK/rangecopy" "$WORK/rangecopy.c"; fi

INPUTS="${INPUTS:-40}" MINUTES="${MINUTES:-5}" RUNS="${RUNS:-5}" CLI="$CLI" WORK="$WORK" \
    "$PYTHON" - <<'PYTHON'
import hashlib
import json
import os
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
    wav = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                            f"sine=f={freq}:d={SECONDS}", "-ar", "44100", "-ac", "2", "-f", "wav",
                            "-"], stdout=subprocess.PIPE)
    lame = subprocess.Popen(["lame", "--quiet", "-b", "128", "-", path], stdin=wav.stdout)
    wav.stdout.close()
    return lame


# Two encodes made side by side, then copies of them, each with its own ID3v2.3 and ID3v1 tag.
sources = [os.path.join(WORK, f"source{i}.mp3") for i in range(2)]
for p in [encode(path, 330 + 110 * i) for i, path in enumerate(sources)]:
    assert p.wait() == 0
folder = os.path.join(WORK, "inputs")
os.mkdir(folder)
inputs = []
for i in range(INPUTS):
    path = os.path.join(folder, f"{i + 1:02d} track.mp3")
    with open(sources[i % 2], "rb") as src, open(path, "wb") as dst:
        dst.write(src.read())
    tag = ID3()
    tag.add(TIT2(encoding=1, text=f"Track {i + 1}"))
    tag.add(TPE1(encoding=1, text="Benchmark Artist"))
    tag.add(TALB(encoding=1, text="Benchmark Album"))
    tag.add(TRCK(encoding=1, text=str(i + 1)))
    tag.save(path, v2_version=3, v1=2)
    inputs.append(path)
input_bytes = sum(os.path.getsize(p) for p in inputs)
print(f"{len(inputs)} inputs of {SECONDS / 60:.0f} min, {input_bytes / 1e6:.1f} MB in all")

# The exact ranges the merge copies, from the analysis.
report = json.loads(subprocess.run([CLI, "info", "--json", *inputs], check=True,
                                   stdout=subprocess.PIPE).stdout)
ranges = os.path.join(WORK, "ranges.txt")
with open(ranges, "w") as f:
    for r in report:
        end = r["FileLength"]
        if r["ID3v1"]["Exists"]:
            end -= 128 + r["Lyrics3"]["Size"]
        f.write(f"{r['AudioStart']} {end} {r['FileName']}\n")
concat = os.path.join(WORK, "concat.txt")
with open(concat, "w") as f:
    for p in inputs:
        f.write("file '" + p.replace("'", "'\\''") + "'\n")

out = os.path.join(WORK, "out.mp3")
rangecopy = os.path.join(WORK, "rangecopy")
tools = [
    ("cat", ["cat", *inputs], out),
    # What the merge's durability costs: the same bytes, flushed to the disk before the end.
    ("cat, then sync of the output", ["sh", "-c", 'cat "$@" > "$0" && sync "$0"', out, *inputs],
     None),
    ("range copy, read/write 1 MiB", [rangecopy, "rw", out, ranges], None),
    ("range copy, copy_file_range", [rangecopy, "cfr", out, ranges], None),
    ("range copy, rw, flushed", [rangecopy, "flushed", out, ranges], None),
    ("varnholt-cli merge", [CLI, "merge", "--quiet", "--force", "-o", out, *inputs], None),
    ("varnholt-cli merge, tagged", [CLI, "merge", "--quiet", "--force", "--id3v1", "--id3v2",
                                    "--title", "T", "--cue", "filenames", "-o", out, *inputs],
     None),
    ("varnholt-cli merge --no-vbr-fix", [CLI, "merge", "--quiet", "--force", "--no-vbr-fix", "-o",
                                         out, *inputs], None),
    ("mp3wrap", ["mp3wrap", os.path.join(WORK, "wrap.mp3"), *inputs], None),
    ("ffmpeg -f concat -c copy", ["ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0",
                                  "-i", concat, "-c", "copy", out], None),
]


def outputs():
    return [out, os.path.join(WORK, "wrap_MP3WRAP.mp3"), os.path.join(WORK, "out.cue")]


def clean():
    for path in outputs():
        if os.path.exists(path):
            os.remove(path)
    os.sync()


for path in inputs:  # warm page cache
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass

# The tools take turns, run after run, so that a change in the machine's load spreads over all
# of them instead of falling on one.
measured = {name: ([], [], [], 0) for name, _, _ in tools}
reference = None
for run in range(RUNS):
    for name, command, stdout_path in tools:
        times, peaks, cpus, _ = measured[name]
        clean()
        memory = os.path.join(WORK, "time.txt")
        sink = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        start = time.perf_counter()
        completed = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", memory, *command],
                                   stdout=sink, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if stdout_path:
            sink.close()
        assert completed.returncode == 0, f"{name} failed ({completed.returncode})"
        with open(memory) as f:
            user, system, peak = f.read().split()[-3:]
            peaks.append(int(peak))
            cpus.append(float(user) + float(system))
        size = max(os.path.getsize(p) for p in outputs() if os.path.exists(p))
        if name == "varnholt-cli merge, tagged":
            size = os.path.getsize(out)
        measured[name] = (times, peaks, cpus, size)
        if run > 0:
            continue
        if name == "range copy, read/write 1 MiB":
            with open(out, "rb") as f:
                reference = f.read()
        if name == "varnholt-cli merge --no-vbr-fix":
            with open(out, "rb") as f:
                assert f.read() == reference, "varnholt-cli merge differs from the range copy"
        if name == "varnholt-cli merge":
            # One "Info" frame in front whose byte count is the whole output's.
            with open(out, "rb") as f:
                head = f.read(52)
            assert head[36:40] == b"Info", "no Info header in front"
            assert int.from_bytes(head[48:52], "big") == os.path.getsize(out), "Info byte count"
            with open(out, "rb") as f:
                untagged = hashlib.sha256(f.read()).digest()
        if name == "varnholt-cli merge, tagged":
            # The same audio between an ID3v2 tag in front and an ID3v1 tag behind.
            with open(out, "rb") as f:
                data = f.read()
            assert data[:3] == b"ID3" and data[-128:-125] == b"TAG", "tags missing"
            tag = 10 + sum((b & 0x7F) << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
            assert hashlib.sha256(data[tag:-128]).digest() == untagged, "tagged audio differs"
            assert os.path.exists(os.path.join(WORK, "out.cue")), "no CUE sheet"
            del data
results = []
for name, _, _ in tools:
    times, peaks, cpus, size = measured[name]
    results.append((name, min(times), statistics.median(times), size, max(peaks), min(cpus)))
clean()

cat_per_byte = results[0][1] / results[0][3]
print()
print(f"{'tool':30} {'best s':>7} {'median s':>8} {'MB out':>7} {'MB/s':>7} {'per byte':>9} "
      f"{'cpu s':>6} {'peak MiB':>8}")
for name, best, median, size, peak, cpu in results:
    print(f"{name:30} {best:7.3f} {median:8.3f} {size / 1e6:7.1f} {size / best / 1e6:7.0f} "
          f"{best / size / cat_per_byte:8.2f}x {cpu:6.2f} {peak / 1024:8.1f}")

by_name = {r[0]: r for r in results}
tagged = by_name["varnholt-cli merge, tagged"]
ours = by_name["varnholt-cli merge"]
plain = by_name["varnholt-cli merge --no-vbr-fix"]
ffmpeg = by_name["ffmpeg -f concat -c copy"]
ratio_cat = ours[1] / ours[3] / cat_per_byte
ratio_plain = plain[1] / plain[3] / cat_per_byte
ratio_ffmpeg = (ffmpeg[1] / ffmpeg[3]) / (ours[1] / ours[3])
ratio_tagged = tagged[1] / tagged[3] / cat_per_byte
durable = by_name["range copy, rw, flushed"]
durable_per_byte = durable[1] / durable[3]
print()
print(f"varnholt-cli merge, tagged (--id3v1 --id3v2 --title T --cue filenames): "
      f"{ratio_tagged:.2f} x cat's time per byte (target <= 1.10), peak {tagged[4] / 1024:.1f} MiB "
      f"(target < 8), {tagged[5]:.2f} CPU s")
print(f"varnholt-cli merge, untagged (header rebuilt): {ratio_cat:.2f} x cat's time per byte "
      f"(target <= 1.05), {ratio_ffmpeg:.0f} x faster than ffmpeg per byte (target >= 20), "
      f"peak {ours[4] / 1024:.1f} MiB (target < 8), {ours[5]:.2f} CPU s")
print(f"varnholt-cli merge --no-vbr-fix: {ratio_plain:.2f} x cat's time per byte, "
      f"peak {plain[4] / 1024:.1f} MiB, {plain[5]:.2f} CPU s")
print(f"against the flushed range copy (the same durability): untagged "
      f"{ours[1] / ours[3] / durable_per_byte:.2f} x, tagged "
      f"{tagged[1] / tagged[3] / durable_per_byte:.2f} x its time per byte")
PYTHON
