#!/usr/bin/env python3
"""Command-line tests of varnholt-cli split.

Splits MP3 files made here with ffmpeg and lame (joined by the merge command where chapters are
wanted) and checks the pieces with the tools players build on: ffprobe and ffmpeg, mutagen,
mpg123 and mp3val.

Usage: split_test.py PATH-TO-varnholt-cli CASE...   (exit 0 pass, 1 fail, 77 skipped)
       split_test.py --list       every case, one a line, with its ctest labels after its name
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import cli_test as base
from cli_test import Skip, check, equal, expect, read

CASES = {}


def case(function):
    CASES[function.__name__] = (function, list(base.SANITIZER_STAGES))
    return function


def run(*args, **options):
    return base.run("split", *args, **options)


def tool_output(*command):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=base.WAIT)


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed")


def tone_wav(seconds, freq, channels=2, volume=1.0):
    return subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         f"sine=f={freq}:d={seconds}", "-af", f"volume={volume}", "-ar", "44100", "-ac",
         str(channels), "-f", "wav", "-"],
        check=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE).stdout


def lame_vbr(path, seconds, freq, channels=2, quality="4", volume=1.0):
    subprocess.run(["lame", "--quiet", "-V", quality, "-", path],
                   input=tone_wav(seconds, freq, channels, volume), check=True)


def without_id3v2(data):
    return data[base.id3v2_size(data[:10]):] if data[:3] == b"ID3" else data


def frames_behind_header(data):
    """The audio frames of a file (MPEG 1 Layer III, 44100 Hz), its header frame and tags left
    out."""
    audio = without_id3v2(data)
    return audio[base.mpeg1_frame_length(audio):]


def main_data_begin(frame):
    return (frame[4] << 1) | (frame[5] >> 7)


def ffprobe_seconds(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", path], stdout=subprocess.PIPE, check=True).stdout
    return float(out)


def decoded(path):
    """Mono 16-bit samples as ffmpeg decodes them (gapless: the LAME extension's delay and
    padding applied)."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac",
                          "1", "-"], stdout=subprocess.PIPE, check=True).stdout
    return struct.unpack(f"<{len(out) // 2}h", out)


def largest_step(samples):
    return max(abs(b - a) for a, b in zip(samples, samples[1:]))


def decodes_clean(path):
    """mpg123 decodes every frame without a complaint and mp3val finds nothing wrong."""
    result = tool_output("mpg123", "-t", "-q", path)
    equal(result.returncode, 0, f"mpg123 -t {path}")
    check(result.stdout.strip() == b"", f"mpg123 -t {path} says {result.stdout!r}")
    if shutil.which("mp3val"):
        report = tool_output("mp3val", path).stdout.decode("utf-8", "replace")
        check("WARNING" not in report and "PROBLEM" not in report, report)


def tags(path):
    from mutagen.id3 import ID3
    tag = ID3(path)
    return {key: str(tag[key]) for key in ("TIT2", "TRCK", "TPE1", "TALB") if key in tag}


def listing(folder):
    return sorted(os.listdir(folder))


# ---------------------------------------------------------------------------------------------


@case
def split_chapters_round_trip(tmp):
    """Three lame files joined with chapters, split at them: each piece holds its input's audio
    frames byte for byte, plays as long as its input, carries the joined file's tag with its
    chapter's title and "n/3", and decodes clean."""
    need("ffprobe", "mpg123")
    names = []
    for i, (seconds, freq) in enumerate(((3.0, 330), (4.5, 550), (2.2, 770)), start=1):
        name = os.path.join(tmp, f"Kapitel {i}.mp3")
        lame_vbr(name, seconds, freq)
        names.append(name)
    book = os.path.join(tmp, "book.mp3")
    expect(base.run("merge", "--id3v2", "--title", "Das Buch", "--artist", "Erzählerin", "-o",
                    book, *names), 0, "merge with chapters")
    out = os.path.join(tmp, "pieces")
    result = run("--chapters", "-o", os.path.join(out, "{n:02} {title}.mp3"), book)
    expect(result, 0, "split at the chapters")
    pieces = [os.path.join(out, f"{i:02} Kapitel {i}.mp3") for i in (1, 2, 3)]
    equal(listing(out), [os.path.basename(p) for p in pieces], "the pieces and nothing else")
    for i, (name, piece) in enumerate(zip(names, pieces), start=1):
        check(frames_behind_header(read(piece)) == frames_behind_header(read(name)),
              f"piece {i} holds the frames of input {i}")
        check(abs(ffprobe_seconds(piece) - ffprobe_seconds(name)) < 0.0005,
              f"piece {i} plays {ffprobe_seconds(piece)} s, its input {ffprobe_seconds(name)} s")
        equal(tags(piece), {"TIT2": f"Kapitel {i}", "TRCK": f"{i}/3", "TPE1": "Erzählerin"},
              f"tag of piece {i}")
        from mutagen.id3 import ID3
        check(not ID3(piece).getall("CHAP"), "no chapters in a piece")
        decodes_clean(piece)


@case
def split_inside_the_reservoir(tmp):
    """A cut in the middle of a VBR tone at a frame whose main data begins in earlier frames:
    the second piece decodes (ffmpeg, gapless) without a click, its first samples going on from
    the source's, and to the right length within a frame; every decoder decodes it clean."""
    need("mpg123")
    source = os.path.join(tmp, "tone.mp3")
    lame_vbr(source, 8.0, 440, channels=1, quality="2", volume=0.5)
    audio = frames_behind_header(read(source))
    offsets = base.audio_frames(audio)
    middle = len(offsets) // 2
    cut = next(i for i in range(middle, len(offsets))
               if main_data_begin(audio[offsets[i]:]) > 0)
    expect(run("-q", "--at", f"{cut * 1152 / 44100:.6f}", source), 0, "split in the middle")
    first, second = (os.path.join(tmp, f"tone {n:02}.mp3") for n in (1, 2))
    whole, a, b = decoded(source), decoded(first), decoded(second)
    step = largest_step(whole)
    start = largest_step(b[:64])
    check(start <= 1.5 * step, f"the second piece starts with a step of {start}, the tone {step}")
    joint = largest_step(a[-32:] + b[:32])
    check(joint <= 1.5 * step, f"a step of {joint} at the cut, the tone's {step}")
    expected = len(whole) - cut * 1152
    check(abs(len(b) - expected) <= 1152, f"{len(b)} samples, {expected} expected")
    check(abs(len(a) + len(b) - len(whole)) <= 1152, "the pieces together play as long")
    decodes_clean(second)


def mpeg25_frame_length(header):
    """Length of an MPEG 2.5 Layer III frame at 8000 Hz: 72 * bit rate / sampling rate."""
    rates = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
    return 72 * rates[header[2] >> 4] * 1000 // 8000 + ((header[2] >> 1) & 1)


def silent_book(path, minutes):
    """A long, cheap file: lame's 8 kbit/s MPEG 2.5 silence (no header frame fits so short a
    frame, so there is none), its second frame repeated behind its first to `minutes` of play
    time (576 samples at 8000 Hz a frame). Returns the play time in seconds."""
    wav = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "anullsrc=r=8000:cl=mono", "-t", "2", "-f", "wav", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    subprocess.run(["lame", "--quiet", "-b", "8", "-", path], input=wav, check=True)
    data = read(path)
    first = mpeg25_frame_length(data)
    second = data[first:first + mpeg25_frame_length(data[first:])]
    count = int(minutes * 60 * 8000 / 576) + 1
    with open(path, "wb") as f:
        f.write(data[:first] + second * count)
    return (count + 1) * 576 / 8000


@case
def split_by_cue_at_every_size(tmp):
    """Splits by a CUE sheet (its times past 100 minutes), by --at, by --every and by
    --max-size (every piece under the size), the pieces' names made safe."""
    need("ffprobe")
    long_book = os.path.join(tmp, "Hörbuch.mp3")
    seconds = silent_book(long_book, 102)
    sheet = os.path.join(tmp, "book.cue")
    with open(sheet, "w", encoding="utf-8") as f:
        f.write('FILE "Hörbuch.mp3" MP3\n  TRACK 01 AUDIO\n    TITLE "Anfang"\n'
                '    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE "AC/DC über alles"\n'
                '    INDEX 01 50:00:00\n  TRACK 03 AUDIO\n    TITLE "Schluss"\n'
                '    INDEX 01 100:30:37\n')
    result = run("--cue", sheet, "--dry-run", long_book)
    expect(result, 0, "dry run by the sheet")
    lines = result.out.splitlines()
    equal(len(lines), 3, f"three pieces: {result.out}")
    # 100:30:37 is 6030.493 s; the nearest frame boundary (0.072 s a frame) 6030.504 s.
    check(" 1:40:30.504 " in lines[2] and "Hörbuch 03.mp3" in lines[2], lines[2])
    equal(listing(tmp), ["Hörbuch.mp3", "book.cue"], "a dry run writes nothing")
    out = os.path.join(tmp, "cue")
    expect(run("-q", "--cue", sheet, "-o", os.path.join(out, "{n} {title}.mp3"), long_book), 0,
           "split by the sheet")
    equal(listing(out), ["1 Anfang.mp3", "2 AC_DC über alles.mp3", "3 Schluss.mp3"], "names")
    third = os.path.join(out, "3 Schluss.mp3")
    # Without a LAME extension in the source no delay hides the lead-in: its two frames play.
    expected = seconds - 6030.504 + 2 * 0.072
    check(abs(ffprobe_seconds(third) - expected) < 0.08,
          f"the last piece plays {ffprobe_seconds(third)} s, {expected} s expected")
    equal(tags(third)["TRCK"], "3/3", "track number")

    source = os.path.join(tmp, "tone.mp3")
    lame_vbr(source, 10.0, 440)
    whole = frames_behind_header(read(source))
    whole_samples = len(decoded(source))
    for way, value, durations in (("--at", "2.5,0:07", (2.5, 4.5, 3.0)),
                                  ("--every", "4", (4.0, 4.0, 2.0))):
        folder = os.path.join(tmp, way[2:])
        expect(run("-q", way, value, "-o", os.path.join(folder, "{n:02}.mp3"), source), 0, way)
        pieces = [os.path.join(folder, name) for name in listing(folder)]
        equal(len(pieces), len(durations), f"{way} pieces")
        # Decoded gapless, each piece plays its share within a frame (and the encoder's delay
        # and padding); together exactly the source.
        lengths = [len(decoded(piece)) for piece in pieces]
        for piece, samples, seconds in zip(pieces, lengths, durations):
            check(abs(samples / 44100 - seconds) < 0.05, f"{piece} plays {samples} samples")
        equal(sum(lengths), whole_samples, f"{way}: the pieces' samples")

    folder = os.path.join(tmp, "size")
    expect(run("-q", "--max-size", "20k", "-o", os.path.join(folder, "{n:02}.mp3"), source), 0,
           "--max-size")
    pieces = [os.path.join(folder, name) for name in listing(folder)]
    check(len(pieces) >= 3, f"pieces: {pieces}")
    for piece in pieces:
        check(os.path.getsize(piece) <= 20 * 1024, f"{piece}: {os.path.getsize(piece)} bytes")
    # Each piece's frames, a lead-in aside, are the source's next ones.
    at = 0
    for piece in pieces:
        audio = frames_behind_header(read(piece))
        offsets = base.audio_frames(audio)
        own = next(audio[o:] for o in offsets if whole[at:].startswith(audio[o:]))
        at += len(own)
    equal(at, len(whole), "the pieces' frames make the source's")


@case
def split_refusals(tmp):
    """Refusals name the file and the reason and write nothing: no chapters, a time beyond the
    end, a cut at the start, a CUE sheet of another file, no audio, names that exist; usage
    errors for no way or two ways to cut and for times and sizes that are none."""
    source = os.path.join(tmp, "song.mp3")
    base.encode(source, seconds=3.0)
    sheet = os.path.join(tmp, "other.cue")
    with open(sheet, "w") as f:
        f.write('FILE "other.mp3" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n')
    text = os.path.join(tmp, "text.mp3")
    with open(text, "wb") as f:
        f.write(b"no audio here " * 400)
    before = listing(tmp)
    for args, words in (
            (["--chapters", source], ["song.mp3", "has no chapters"]),
            (["--at", "2,9", source], ["the cut at 0:00:09 lies beyond the end of the audio"]),
            (["--at", "0", source], ["piece 1 would hold no audio"]),
            (["--cue", sheet, source], ["is the sheet of \"other.mp3\", not of song.mp3"]),
            (["--every", "1", text], ["text.mp3", "holds no MPEG audio"]),
            (["--max-size", "100", source], ["holds no frame"])):
        result = run(*args)
        expect(result, 1, f"split {args}")
        base.one_line_naming(result, *words)
        equal(listing(tmp), before, f"nothing written by {args}")
    for args in ([source], ["--chapters", "--every", "1", source], ["--at", "1:75", source],
                 ["--at", "2,1", source], ["--every", "0", source], ["--max-size", "1.5M", source]):
        result = run(*args)
        expect(result, 2, f"usage error {args}")
        check("Usage" in result.err or "usage" in result.err.lower(), result.err)
    # An existing piece: refused without --force (nothing written), replaced with it.
    piece = os.path.join(tmp, "song 02.mp3")
    with open(piece, "wb") as f:
        f.write(b"old")
    result = run("--at", "1.5", source)
    expect(result, 1, "an existing piece")
    base.one_line_naming(result, piece, "exists (--force overwrites it)")
    equal(read(piece), b"old", "the existing piece is unchanged")
    check(not os.path.exists(os.path.join(tmp, "song 01.mp3")), "no first piece")
    expect(run("-q", "--force", "--at", "1.5", source), 0, "--force")
    check(read(piece)[:3] == b"ID3", "the piece replaced")


@case
def split_interrupted(tmp):
    """SIGINT during the copy stops the split: exit 130, no piece and no temporary file."""
    big = os.path.join(tmp, "big.mp3")
    base.big_input(big, 100)
    out = os.path.join(tmp, "out")
    process = subprocess.Popen([base.CLI, "split", "-q", "--every", "600", "-o",
                                os.path.join(out, "{n}.mp3"), big], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    started = base.wait_for(lambda: os.path.isdir(out) and os.listdir(out), process)
    if not started:
        process.communicate()
        raise Skip("the split ended before its copy could be caught")
    process.send_signal(signal.SIGINT)
    _, err = process.communicate(timeout=base.WAIT)
    equal(process.returncode, 130, f"exit status; stderr {err!r}")
    check(b"interrupted; nothing was written" in err, err)
    left = listing(out) if os.path.exists(out) else []
    equal(left, [], "left behind")
    equal(listing(tmp), ["big.mp3"], "the folder made for the pieces is gone again")


@case
def split_removes_stale_temp_files(tmp):
    """Temporary files a killed run left in the pieces' folder are removed by the next split
    there once they are over a minute old and their process is gone; a fresh one stays."""
    source = os.path.join(tmp, "song.mp3")
    base.encode(source, seconds=3.0)
    folder = os.path.join(tmp, "pieces")
    os.mkdir(folder)
    dead = subprocess.Popen(["true"])
    dead.wait()
    old = time.time() - 120
    stale = os.path.join(folder, f".varnholt-{dead.pid}-00000000000000aa.tmp")
    fresh = os.path.join(folder, f".varnholt-{dead.pid}-00000000000000bb.tmp")
    for path in (stale, fresh):
        with open(path, "wb") as f:
            f.write(b"x")
    os.utime(stale, (old, old))
    result = run("--every", "2", "-o", os.path.join(folder, "{n}.mp3"), source)
    expect(result, 0, "the split")
    check(f"removed 1 temporary file left behind by runs that ended early: {stale}" in result.err,
          result)
    equal(sorted(os.listdir(folder)), sorted(["1.mp3", "2.mp3", os.path.basename(fresh)]),
          "what stays in the folder")

def main():
    if sys.argv[1:] == ["--list"]:
        for name, (_, labels) in CASES.items():
            print(" ".join([name, *labels]))
        return 0
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    base.CLI = os.path.abspath(sys.argv[1])
    for tool in ("ffmpeg", "lame"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            return base.SKIP
    status = 0
    for name in sys.argv[2:]:
        tmp = tempfile.mkdtemp(prefix=f"varnholt-cli-{name}-")
        try:
            CASES[name][0](tmp)
            print(f"PASS {name}")
        except Skip as e:
            print(f"SKIP {name}: {e}")
            status = status or base.SKIP
        except AssertionError as e:
            print(f"FAIL {name}: {e}")
            status = 1
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
