#!/usr/bin/env python3
"""Command-line tests of varnholt-cli.

Runs the program on MP3 and MP2 files made here with ffmpeg and lame (tags added with mutagen
or built byte by byte) and checks exit statuses, stdout, stderr and the files left on disk.

Usage: cli_test.py PATH-TO-varnholt-cli CASE...   (exit 0 pass, 1 fail, 77 skipped)
       cli_test.py --list       every case, one a line, with its ctest labels after its name
                                (tests/cli/CMakeLists.txt makes one ctest entry of each)
"""

import array
import json
import os
import pty
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

SKIP = 77
CLI = ""
# How long a case waits for the program to do something (end, write, create a file). Every wait
# ends as soon as that happens, so the limit costs nothing on a fast machine; it only stops a case
# that hangs, and lies far beyond what a slow or loaded machine needs.
WAIT = 120
CASES = {}

# The ranges joined exactly as they are: every header frame kept, no chapters.
PLAIN = ["--no-vbr-fix", "--no-chapters"]

# The keys of one `info --json` object, in order, and those of its nested objects.
INFO_KEYS = ["FileName", "Valid", "Version", "Layer", "ChannelMode", "BitRate", "SampleRate",
             "FrameCount", "Duration", "AudioStart", "AudioEnd", "FileLength", "Encoder", "VBR",
             "FrameHeader", "ID3v1", "ID3v2", "Lyrics3", "APEv2"]
NESTED_KEYS = {
    "VBR": ["Found", "HeaderID", "Frames", "Bytes", "Quality", "Vendor"],
    "FrameHeader": ["Found", "Position", "Size", "HasCRC", "Copyrighted", "IsOriginal", "Padded",
                    "PrivateFlag", "VersionIndex", "LayerIndex", "BitRateIndex",
                    "SampleRateIndex", "ModeIndex", "ModeExtension", "EmphasisIndex"],
    "ID3v1": ["Exists", "VersionID", "Title", "Artist", "Album", "Year", "Comment", "Track",
              "GenreID"],
    "ID3v2": ["Exists", "VersionID", "Size", "Title", "Artist", "Album", "Track", "Year", "Genre",
              "Comment", "Composer", "EncodedBy", "Copyright", "Language", "Link"],
    "Lyrics3": ["Exists", "Version", "Size"],
    "APEv2": ["Exists", "Size"],
}


class Skip(Exception):
    pass


# The stages of scripts/test.sh a case runs in besides the debug build, by their ctest labels.
SANITIZER_STAGES = ("asan", "tsan")


def case(function=None, *, stages=SANITIZER_STAGES, big_input=False):
    """Registers a case, as @case or @case(...). `stages`: the sanitizer stages it runs in;
    `big_input`: it copies an input of a few hundred MB (ctest runs such cases one at a time,
    so that they do not compete for the disk). `--list` hands both to CMake as ctest labels."""
    def register(function):
        labels = [*stages, *(["big_input"] if big_input else [])]
        CASES[function.__name__] = (function, labels)
        return function
    return register if function is None else register(function)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


# ---------------------------------------------------------------------------------------------
# Fixtures


def encode(path, seconds=2.0, rate=44100, channels=2, bitrate=128, codec="lame", freq=440,
           mode=None):
    """An MP3 without tags made by lame (or an MP2 made by ffmpeg); returns its bytes. `mode`:
    lame's channel mode ("s", "j", ...) instead of its choice."""
    wav = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         f"sine=f={freq}:d={seconds}", "-ar", str(rate), "-ac", str(channels), "-f", "wav", "-"],
        check=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE).stdout
    if codec == "lame":
        subprocess.run(["lame", "--quiet", "-b", str(bitrate), *(["-m", mode] if mode else []),
                        "-", path], input=wav, check=True)
    else:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "wav", "-i", "-", "-c:a", "mp2",
                        "-b:a", f"{bitrate}k", "-f", "mp2", path], input=wav, check=True)
    with open(path, "rb") as f:
        return f.read()


def encode_pair(folder, seconds=2.0):
    """Two inputs a.mp3 and b.mp3 in `folder` made by encode(); returns their paths."""
    a = os.path.join(folder, "a.mp3")
    b = os.path.join(folder, "b.mp3")
    encode(a, seconds=seconds)
    encode(b, seconds=seconds)
    return a, b


def id3v1_block(title=b"", artist=b"", album=b"", year=b"", comment=b"", track=0, genre=255):
    def field(text, size):
        return text[:size].ljust(size, b"\0")
    if track:
        tail = field(comment, 28) + b"\0" + bytes([track])
    else:
        tail = field(comment, 30)
    return (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
            tail + bytes([genre]))


def lyrics3v2_block(lyrics=b"la la la"):
    fields = b"IND00002" + b"00" + b"LYR" + b"%05d" % len(lyrics) + lyrics
    body = b"LYRICSBEGIN" + fields
    return body + b"%06d" % len(body) + b"LYRICS200"


def ape_tag(items=((b"REPLAYGAIN_TRACK_GAIN", b"-6.20 dB"),)):
    """An APEv2 tag with header and footer, as mp3gain writes it."""
    body = b"".join(struct.pack("<II", len(v), 0) + k + b"\0" + v for k, v in items)
    size = len(body) + 32

    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, len(items), flags) + bytes(8)

    return block(0xA0000000) + body + block(0x80000000)


def add_id3v2(path, title, artist, version=3):
    """Puts an ID3v2 tag in front of the file with mutagen; returns the tag's size in bytes."""
    from mutagen.id3 import ID3, TIT2, TPE1
    tag = ID3()
    tag.add(TIT2(encoding=1 if version == 3 else 3, text=title))
    tag.add(TPE1(encoding=1 if version == 3 else 3, text=artist))
    tag.save(path, v2_version=version, v1=0)
    with open(path, "rb") as f:
        return id3v2_size(f.read(10))


def id3v2_size(header):
    check(header[:3] == b"ID3", "no ID3v2 header")
    size = 0
    for b in header[6:10]:
        size = (size << 7) | (b & 0x7F)
    return size + 10 + (10 if header[5] & 0x10 else 0)


class Inputs:
    """A few inputs of known layout: each file's audio range is exactly its `raw` bytes."""

    def __init__(self, folder):
        self.folder = folder
        # 1: ID3v2.3 + audio + APEv2 + Lyrics3 2.00 + ID3v1.1
        self.raw1 = encode(self.path("one.mp3"), seconds=2.0, freq=440)
        add_id3v2(self.path("one.mp3"), "Ünïcödé ☃ one", "Artist One")
        with open(self.path("one.mp3"), "ab") as f:
            f.write(ape_tag() + lyrics3v2_block() + id3v1_block(b"Title One", b"Artist One", track=3,
                                                    genre=17))
        # 2: audio + ID3v1.0
        self.raw2 = encode(self.path("two.mp3"), seconds=1.5, freq=660)
        with open(self.path("two.mp3"), "ab") as f:
            f.write(id3v1_block(b"Title Two", b"Artist Two", comment=b"c"))
        # 3: ID3v2.4 + audio
        self.raw3 = encode(self.path("three.mp3"), seconds=1.0, freq=880)
        add_id3v2(self.path("three.mp3"), "Title Three", "Artist Three", version=4)
        self.names = [self.path(n) for n in ("one.mp3", "two.mp3", "three.mp3")]
        self.joined = self.raw1 + self.raw2 + self.raw3

    def path(self, name):
        return os.path.join(self.folder, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def big_input(path, megabytes):
    """A long input of real frames: one encode without its Info frame, repeated."""
    raw = encode(path, seconds=10.0)
    frame = 417 if raw[2] & 0x02 == 0 else 418
    frames = raw[frame:]
    count = megabytes * 1024 * 1024 // len(frames) + 1
    with open(path, "wb") as f:
        f.write(raw[:frame])
        for _ in range(count):
            f.write(frames)
    return os.path.getsize(path)


# ---------------------------------------------------------------------------------------------
# Running the program


class Run:
    def __init__(self, completed):
        self.code = completed.returncode
        self.out = completed.stdout.decode("utf-8", "replace")
        self.err = completed.stderr.decode("utf-8", "replace")

    def __repr__(self):
        return f"exit {self.code}\n--- stdout\n{self.out}\n--- stderr\n{self.err}"


def run(*args, cwd=None, fsize=None, env=None):
    def limit():
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
    environment = dict(os.environ, **env) if env else None
    completed = subprocess.run([CLI, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=cwd, preexec_fn=limit, timeout=WAIT,
                               env=environment)
    result = Run(completed)
    if args[:1] == ("merge",) and result.code == 0:
        check_merged_output(args, cwd)
    return result


# mp3val's warnings that say nothing wrong of a merge's output.
MP3VAL_NO_FAULT = ("No supported tags", "Non-layer-III frame encountered")

# Outputs larger than this are not decoded by check_merged_output (the big-input cases).
DECODE_CHECK_LIMIT = 64 * 1024 * 1024


def check_merged_output(args, cwd):
    """The output of a merge that succeeded decodes with mpg123 without a "Frankenstein" or
    gapless warning, and mp3val finds nothing wrong in it. Left out, as such joins are
    Frankenstein streams by nature: the header frames of every input kept as they are
    (--no-vbr-fix), and inputs of different formats joined as they are (--mixed-ok without
    --conform); mp3val's notes that a file has no tags, or has Layer II frames (it knows
    Layer III only), are no fault. Without mpg123 or mp3val the check is not made."""
    if "--dry-run" in args or "--no-vbr-fix" in args:
        return
    if "--mixed-ok" in args and "--conform" not in args:
        return
    output = next((args[i + 1] for i in range(len(args) - 1) if args[i] in ("-o", "--output")),
                  None)
    if output is None or shutil.which("mpg123") is None or shutil.which("mp3val") is None:
        return
    path = os.path.join(cwd or os.getcwd(), output)
    if not os.path.isfile(path) or os.path.getsize(path) > DECODE_CHECK_LIMIT:
        return
    decoded = subprocess.run(["mpg123", "-t", path], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=WAIT)
    # Its messages name the file and its folder, which may hold either word.
    text = decoded.stderr.decode("utf-8", "replace").replace(path, "")
    text = text.replace(os.path.dirname(path), "").replace(os.path.basename(path), "")
    for word in ("frankenstein", "gapless"):
        check(word not in text.lower(), f"mpg123 warns of {path}:\n{text}")
    checked = subprocess.run(["mp3val", path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=WAIT)
    faults = [line for line in checked.stdout.decode("utf-8", "replace").splitlines()
              if line.startswith(("WARNING", "ERROR"))
              and not any(note in line for note in MP3VAL_NO_FAULT)]
    check(not faults, f"mp3val on {path}: " + "\n".join(faults))


def expect(result, code, what):
    if result.code != code:
        raise AssertionError(f"{what}: expected exit {code}\n{result!r}")


def one_line_naming(result, *words):
    lines = result.err.strip().splitlines()
    equal(len(lines), 1, f"stderr lines of {result!r}")
    for word in words:
        check(word in lines[0], f"stderr should name {word!r}: {lines[0]!r}")


def info_json(*files):
    result = run("info", "--json", *files)
    return result, json.loads(result.out)


# ---------------------------------------------------------------------------------------------
# info


@case
def info_text(tmp):
    mp3 = os.path.join(tmp, "a.mp3")
    mp2 = os.path.join(tmp, "b.mp2")
    encode(mp3, seconds=2.0, rate=44100, channels=1, bitrate=64)
    encode(mp2, seconds=2.0, rate=48000, bitrate=192, codec="mp2")
    result = run("info", mp3, mp2)
    expect(result, 0, "info on two readable files")
    equal(result.err, "", "stderr")
    blocks = result.out.split("\n\n")
    equal(len(blocks), 2, "blocks")
    check(blocks[0].startswith(mp3 + "\n"), "first block names the first file")
    for line in ("Filename:        a.mp3", "Bitrate:         64 kbps", "Samplingrate:    44100",
                 "ChannelMode:     Mono", "Version & Layer: MPEG 1 Layer III", "Valid:           yes",
                 "Duration 0:00:02 / 2.0", "MPEG MPEG 1 layer Layer III"):
        check(line in blocks[0], f"{line!r} in\n{blocks[0]}")
    for line in ("Filename:        b.mp2", "Version & Layer: MPEG 1 Layer II",
                 "Samplingrate:    48000", "Bitrate:         192 kbps"):
        check(line in blocks[1], f"{line!r} in\n{blocks[1]}")


@case
def info_json_fields(tmp):
    inputs = Inputs(tmp)
    junk = os.path.join(tmp, "junk.mp3")
    with open(junk, "wb") as f:
        f.write(b"not audio at all " * 100)
    mono22 = os.path.join(tmp, "mono22.mp3")
    encode(mono22, seconds=2.0, rate=22050, channels=1, bitrate=32)
    files = inputs.names + [junk, mono22]
    result, report = info_json(*files)
    expect(result, 0, "info --json")
    equal(result.err, "", "stderr")
    equal([r["FileName"] for r in report], files, "objects in argument order")
    for i, r in enumerate(report):
        # The last of several objects also carries the format check.
        equal(list(r.keys()), INFO_KEYS + (["FormatCheck"] if i == len(report) - 1 else []),
              "keys")
        for key, nested in NESTED_KEYS.items():
            equal(list(r[key].keys()), nested, f"keys of {key}")

    one, two, three, bad, mono = report
    data1 = read(inputs.names[0])
    start1 = id3v2_size(data1[:10])
    equal(one["AudioStart"], start1, "AudioStart behind the ID3v2 tag")
    equal(one["AudioEnd"] - one["AudioStart"], len(inputs.raw1), "audio range without the trailing tags")
    equal(one["FileLength"], len(data1), "FileLength")
    equal(one["Lyrics3"], {"Exists": True, "Version": "2.0", "Size": len(lyrics3v2_block())},
          "Lyrics3")
    equal(one["APEv2"], {"Exists": True, "Size": len(ape_tag())}, "APEv2 in front of Lyrics3")
    equal(two["APEv2"], {"Exists": False, "Size": 0}, "no APEv2")
    equal(one["ID3v2"]["Title"], "Ünïcödé ☃ one", "UTF-16 title as UTF-8")
    equal(one["ID3v2"]["VersionID"], 3, "ID3v2 version")
    equal((one["ID3v1"]["Exists"], one["ID3v1"]["VersionID"], one["ID3v1"]["Title"],
           one["ID3v1"]["Track"], one["ID3v1"]["GenreID"]), (True, 2, "Title One", 3, 17),
          "ID3v1.1 tag")
    check(one["Valid"] and isinstance(one["FrameCount"], int) and one["FrameCount"] > 0,
          "FrameCount for a valid file")
    check(abs(one["Duration"] - 2.0) < 0.1, f"Duration {one['Duration']}")
    equal((one["Version"], one["Layer"], one["ChannelMode"], one["BitRate"], one["SampleRate"]),
          ("MPEG 1", "Layer III", "Joint Stereo", 128, 44100), "format")
    equal((two["AudioStart"], two["AudioEnd"], two["ID3v1"]["VersionID"]),
          (0, len(inputs.raw2), 1), "ID3v1.0 input")
    equal(three["ID3v2"]["Artist"], "Artist Three", "ID3v2.4 artist")
    equal(three["AudioEnd"] - three["AudioStart"], len(inputs.raw3), "range of the ID3v2.4 input")
    equal((bad["Valid"], bad["FrameCount"], bad["Version"], bad["ChannelMode"]),
          (False, None, "MPEG ?", "Unknown"), "not MPEG audio")
    equal((mono["Version"], mono["ChannelMode"], mono["SampleRate"]), ("MPEG 2", "Mono", 22050),
          "MPEG 2 mono")


def encode_vbr(path, source, rate=44100, channels=2, mode="j"):
    """A VBR MP3 of two seconds of the lavfi `source` made by lame at -V 4."""
    wav = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", source, "-t", "2",
         "-ar", str(rate), "-ac", str(channels), "-f", "wav", "-"],
        check=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE).stdout
    subprocess.run(["lame", "--quiet", "-V", "4", "-m", mode, "-", path], input=wav, check=True)


def mixed_inputs(tmp):
    """44.1 kHz stereo VBR, 48 kHz stereo CBR and 22.05 kHz mono (MPEG 2) inputs."""
    names = [os.path.join(tmp, n) for n in ("s44.mp3", "s48.mp3", "m22.mp3")]
    encode_vbr(names[0], "sine=f=440", mode="s")
    encode(names[1], rate=48000, bitrate=160)
    encode(names[2], rate=22050, channels=1, bitrate=64)
    return names


@case
def format_grading_merge(tmp):
    """The format check: differences that break playback are refused without --mixed-ok, naming
    the figures and the files; harmless ones are one note line and the merge goes on."""
    v1, v2 = os.path.join(tmp, "v1.mp3"), os.path.join(tmp, "v2.mp3")
    encode_vbr(v1, "sine=f=440")
    encode_vbr(v2, "anoisesrc=a=0.3")
    stereo, joint = os.path.join(tmp, "stereo.mp3"), os.path.join(tmp, "joint.mp3")
    encode(stereo, bitrate=192, mode="s")
    encode(joint, bitrate=192, mode="j")
    s44, s48, m22 = mixed_inputs(tmp)
    mp2 = os.path.join(tmp, "first.mp2")
    encode(mp2, rate=44100, bitrate=192, codec="mp2")
    out = os.path.join(tmp, "out.mp3")

    # Harmless only: one note line naming the figure, its values and the files; merged.
    for what, inputs, words in (
            ("VBR pair", [v1, v2], ["bit rate", "kbps", v1, v2]),
            ("stereo and joint stereo", [stereo, joint],
             ["channel mode", "Stereo: " + stereo, "Joint Stereo: " + joint])):
        result = run("merge", "-o", out, "--force", *inputs)
        expect(result, 0, what)
        one_line_naming(result, "note: ", *words)
        check("warning" not in result.err and "--mixed-ok" not in result.err, result.err)
        check(os.path.getsize(out) > 0, f"{what}: merged")
        result = run("merge", "-o", out, "--force", "--quiet", *inputs)
        expect(result, 0, f"{what} --quiet")
        equal(result.err, "", f"{what}: no note with --quiet")
    os.remove(out)

    # Harmful: every differing figure's lines (the harmful ones first, each with what players
    # do), each value with its files; the refusal names the harmful figures; nothing written.
    result = run("merge", "-o", out, s44, s48, m22)
    expect(result, 1, "three formats")
    lines = [line.split(": ", 1)[1] for line in result.err.strip().splitlines()]
    fields = [line for line in lines if "MP3s have different" in line]
    equal(fields, ["warning: MP3s have different Samplingrates.",
                   "warning: MP3s have different Channel counts.",
                   "warning: MP3s have different Version.",
                   "note: MP3s have different Bitrates.",
                   "note: MP3s have different Channelmodes."], "the figures, harmful first")
    for line in ("warning: Players play the later part too fast or too slow, or stop where it "
                 "starts.",
                 f"warning:   44100 Hz: {s44}", f"warning:   48000 Hz: {s48}",
                 f"warning:   22050 Hz: {m22}", f"warning:   two channels: {s44}, {s48}",
                 f"warning:   mono: {m22}", f"note:   Stereo: {s44}",
                 f"note:   Joint Stereo: {s48}"):
        check(line in lines, f"{line!r} in {lines!r}")
    last = lines[-1]
    for word in ("sampling rate", "channel count", "MPEG version", "--mixed-ok"):
        check(word in last, f"{word!r} in {last!r}")
    check("bit rate" not in last, f"only the harmful figures refuse: {last!r}")
    check(not os.path.exists(out), "nothing written")
    result = run("merge", "-o", out, "--mixed-ok", s44, s48, m22)
    expect(result, 0, "three formats with --mixed-ok")
    check("warning: MP3s have different Samplingrates." in result.err, result.err)
    result = run("merge", "-o", out, "--force", "--mixed-ok", "--quiet", s44, s48, m22)
    expect(result, 0, "--mixed-ok --quiet")
    equal(result.err, "", "no warning with --mixed-ok --quiet")
    os.remove(out)

    # A Layer II file first: the layer breaks playback.
    result = run("merge", "-o", out, mp2, s44)
    expect(result, 1, "Layer II first")
    check("warning: MP3s have different Layers." in result.err, result.err)
    check(f"Layer II: {mp2}" in result.err and f"Layer III: {s44}" in result.err, result.err)
    check("layer" in result.err.strip().splitlines()[-1], result.err)
    check(not os.path.exists(out), "nothing written")


@case
def info_json_format_check(tmp):
    """`info --json` over several files: the last object carries the format check over the valid
    files; one file's report is as it was."""
    s44, s48, m22 = mixed_inputs(tmp)
    junk = os.path.join(tmp, "junk.mp3")
    with open(junk, "wb") as f:
        f.write(b"not audio " * 100)
    result, report = info_json(s44, junk, s48, m22)
    expect(result, 0, "info --json")
    check(all("FormatCheck" not in r for r in report[:-1]), "only the last object has it")
    grading = report[-1]["FormatCheck"]
    equal([(c["Field"], c["Harmful"]) for c in grading],
          [("SampleRate", True), ("Channels", True), ("Version", True), ("BitRate", False),
           ("ChannelMode", False)], "the figures, harmful first")
    equal(grading[0]["Values"], [{"Value": "44100", "Files": [s44]},
                               {"Value": "48000", "Files": [s48]},
                               {"Value": "22050", "Files": [m22]}], "sampling rates")
    equal(grading[1]["Values"], [{"Value": "2", "Files": [s44, s48]},
                               {"Value": "1", "Files": [m22]}], "channel counts")
    equal(grading[4]["Values"], [{"Value": "Stereo", "Files": [s44]},
                               {"Value": "Joint Stereo", "Files": [s48]}], "channel modes")
    result, report = info_json(s44, s48)
    equal(report[-1]["FormatCheck"][0]["Field"], "SampleRate", "two files")
    result, report = info_json(s44, s44)
    equal(report[-1]["FormatCheck"], [], "alike")
    result, report = info_json(s44)
    equal(list(report[0].keys()), INFO_KEYS, "one file: the keys as they were")


@case
def info_unreadable(tmp):
    good = os.path.join(tmp, "good.mp3")
    encode(good)
    missing = os.path.join(tmp, "missing.mp3")
    folder = os.path.join(tmp, "folder.mp3")
    os.mkdir(folder)
    result, report = info_json(missing, good, folder)
    expect(result, 1, "info with a missing file and a directory")
    lines = result.err.strip().splitlines()
    equal(len(lines), 2, f"one line per unreadable file: {result.err!r}")
    check(missing in lines[0] and "No such file or directory" in lines[0], lines[0])
    check(folder in lines[1] and "Is a directory" in lines[1], lines[1])
    equal([r["FileName"] for r in report], [missing, good, folder], "every file reported")
    equal((report[0]["Valid"], report[0]["FileLength"], report[0]["FrameCount"]),
          (False, 0, None), "missing file's object")
    check(report[1]["Valid"], "the readable file is still analysed")
    # A FIFO is not opened for reading (that would wait for a writer for ever).
    fifo = os.path.join(tmp, "fifo.mp3")
    os.mkfifo(fifo)
    result, report = info_json(fifo)
    expect(result, 1, "info on a FIFO")
    one_line_naming(result, fifo, "not a regular file")
    text = run("info", missing, good)
    expect(text, 1, "text mode")
    check("Error:           No such file or directory" in text.out, text.out)
    # A short file that holds nothing readable is read all the same: exit 0.
    tiny = os.path.join(tmp, "tiny.mp3")
    with open(tiny, "wb") as f:
        f.write(b"\xff\xfb\x90")
    result, report = info_json(tiny)
    expect(result, 0, "a 3-byte file")
    equal(report[0]["Valid"], False, "3-byte file")


@case
def info_text_bytes(tmp):
    """Tag texts that are not valid UTF-8, and raw bytes in Encoder/Vendor, still give JSON."""
    path = os.path.join(tmp, "odd.mp3")
    raw = encode(path)
    # ID3v2.3 with a TIT2 frame in UTF-8 (encoding 3) holding a broken sequence and a quote.
    text = b"\x03bad \xc3\x28 \"q\" \\ \x01"
    frame = b"TIT2" + struct.pack(">I", len(text)) + b"\0\0" + text
    size = len(frame)
    header = b"ID3\x03\x00\x00" + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F,
                                         (size >> 7) & 0x7F, size & 0x7F])
    with open(path, "wb") as f:
        f.write(header + frame + raw)
    result, report = info_json(path)
    expect(result, 0, "info on a tag with broken UTF-8")
    title = report[0]["ID3v2"]["Title"]
    check("\ufffd" in title and '"q"' in title and "\\" in title, repr(title))


@case
def usage_errors(tmp):
    good = os.path.join(tmp, "a.mp3")
    encode(good)
    out = os.path.join(tmp, "out.mp3")
    rows = [
        ([], "subcommand"),
        (["bogus"], ""),
        (["info"], "FILE"),
        (["info", "--jsn", good], "--jsn"),
        (["merge", "-o", out, good], "at least two"),
        (["merge", good, good], "--output"),
        (["merge", "-o", out, "--cue", "titles", good, good], "--cue"),
        (["merge", "-o", out, "--first-id3v1", good, good], "--id3v1"),
        (["merge", "-o", out, "--id3v1", "--genre", "No Such Genre", good, good], "--genre"),
        (["merge", "-o", out, "--id3v1", "--genre", "256", good, good], "--genre"),
        (["merge", "-o", out, "--id3v1", "--track", "256", good, good], "--track"),
        (["merge", "-o", out, "--track", "x", good, good], "--track"),
        (["merge", "-o", out, "--track", "70000", good, good], "--track"),
        (["merge", "-o", "", good, good], "output"),
    ]
    for args, word in rows:
        result = run(*args)
        expect(result, 2, f"usage error for {args}")
        equal(result.out, "", f"stdout for {args}")
        check(result.err.startswith("varnholt-cli: ") and word in result.err.splitlines()[0],
              f"message for {args}: {result.err!r}")
        check("Usage:" in result.err, f"usage text for {args}")
        check(not os.path.exists(out), f"nothing written for {args}")
    # Accepted: a genre name in any case, or a number, or any text for the ID3v2 tag only.
    for args in (["--id3v1", "--genre", "rOCK"], ["--id3v1", "--genre", "255"],
                 ["--id3v2", "--genre", "Not An ID3v1 Genre"],
                 ["--id3v1", "--first-id3v1", "--track", "300"]):
        result = run("merge", "-o", out, "--force", *args, good, good)
        expect(result, 0, f"valid options {args}")


@case
def help_and_version(tmp):
    result = run("--version")
    expect(result, 0, "--version")
    equal(result.out, "varnholt-cli 0.3.2.1\n", "version text")
    for args, words in ((["--help"], ["Usage:", "info", "merge"]),
                        (["info", "--help"], ["--json", "FILE"]),
                        (["merge", "--help"], ["--output", "--cue", "--tolerate-errors",
                                               "--conform"])):
        result = run(*args)
        expect(result, 0, f"{args}")
        equal(result.err, "", f"stderr of {args}")
        for word in words:
            check(word in result.out, f"{word!r} in help of {args}")


def closed_pipe():
    """The write end of a pipe whose read end is already closed: every write fails (EPIPE)."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


@case
def output_unwritable(tmp):
    """Help, version and reports that cannot be written (a full disk, a closed pipe) fail with a
    message on stderr; stdout is checked, not assumed."""
    good = os.path.join(tmp, "a.mp3")
    encode(good)
    if not os.path.exists("/dev/full"):
        raise Skip("no /dev/full")
    rows = [(["--help"], "the output"), (["--version"], "the output"),
            (["merge", "--help"], "the output"), (["info", "--help"], "the output"),
            (["info", good], "the report"), (["info", "--json", good, good], "the report")]
    for args, what in rows:
        with open("/dev/full", "wb") as full:
            completed = subprocess.run([CLI, *args], stdin=subprocess.DEVNULL, stdout=full,
                                       stderr=subprocess.PIPE, timeout=WAIT)
        result = Run(subprocess.CompletedProcess(args, completed.returncode, b"",
                                                 completed.stderr))
        expect(result, 1, f"{args} to /dev/full")
        one_line_naming(result, f"cannot write {what}", "No space left on device")
    # A reader that has gone: the program is not killed by the signal, it says what failed.
    for args in (["--version"], ["info", good]):
        pipe = closed_pipe()
        completed = subprocess.run([CLI, *args], stdin=subprocess.DEVNULL, stdout=pipe,
                                   stderr=subprocess.PIPE, timeout=WAIT)
        os.close(pipe)
        result = Run(subprocess.CompletedProcess(args, completed.returncode, b"",
                                                 completed.stderr))
        expect(result, 1, f"{args} into a closed pipe")
        one_line_naming(result, "cannot write", "Broken pipe")


@case
def merge_closed_stderr(tmp):
    """A merge whose messages go to a closed pipe is not killed by them: its exit status says
    how the merge went."""
    a, b = encode_pair(tmp)
    other = os.path.join(tmp, "other.mp3")
    encode(other, seconds=1.0, rate=48000)
    out = os.path.join(tmp, "out.mp3")

    def merge(*args):
        pipe = closed_pipe()
        completed = subprocess.run([CLI, "merge", "-o", out, *PLAIN, *args],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=pipe, timeout=WAIT)
        os.close(pipe)
        return completed.returncode

    # The format warning is written first, into the closed pipe.
    equal(merge("--mixed-ok", a, other), 0, "merge with a warning to a closed stderr")
    equal(read(out), read(a) + read(other), "the joined audio")
    # Refused (the output exists): the refusal's message is lost, the status is not.
    equal(merge(a, b), 1, "refused merge with a closed stderr")
    equal(read(out), read(a) + read(other), "the output untouched")
    equal(merge("--force", a, os.path.join(tmp, "missing.mp3")), 1, "a missing input")


@case
def merge_malformed_trailing_sizes(tmp):
    """A Lyrics3 block whose size field is no number, and an APE tag whose footer's size misses
    its header, are no blocks: the file is valid, and its audio range keeps those bytes."""
    a, b = encode_pair(tmp)
    raw_a = read(a)
    ape = bytearray(ape_tag())
    ape[-20:-16] = struct.pack("<I", struct.unpack("<I", ape[-20:-16])[0] + 4)
    rows = [("signed Lyrics3 size", b"LYRICSBEGIN-00010LYRICS200"),
            ("Lyrics3 size with spaces", b"LYRICSBEGIN 0001 LYRICS200"),
            ("Lyrics3 size too big", b"LYRICSBEGIN999999LYRICS200"),
            ("APE footer size off by four", bytes(ape))]
    for what, block in rows:
        odd = os.path.join(tmp, "odd.mp3")
        with open(odd, "wb") as f:
            f.write(raw_a + block + id3v1_block(b"Odd"))
        result, report = info_json(odd)
        expect(result, 0, f"{what}: info")
        r = report[0]
        equal((r["Valid"], r["Lyrics3"]["Exists"], r["APEv2"]["Exists"], r["ID3v1"]["Exists"]),
              (True, False, False, True), f"{what}: figures")
        equal((r["AudioStart"], r["AudioEnd"]), (0, len(raw_a) + len(block)), f"{what}: range")
        check(r["FrameCount"] > 0 and r["BitRate"] == 128, f"{what}: {r}")
        out = os.path.join(tmp, "out.mp3")
        result = run("merge", "-o", out, *PLAIN, "--force", odd, b)
        expect(result, 0, f"{what}: merge")
        equal(read(out), raw_a + block + read(b), f"{what}: the joined ranges")


# ---------------------------------------------------------------------------------------------
# merge


@case
def merge_ranges(tmp):
    inputs = Inputs(tmp)
    out = os.path.join(tmp, "sub", "dir", "all.mp3")
    result = run("merge", "-o", out, *PLAIN, *inputs.names)
    expect(result, 0, "merge of three inputs")
    equal(result.err, "", "stderr (no terminal: no progress)")
    check(read(out) == inputs.joined, "output = the three audio ranges joined")
    check(not os.path.exists(os.path.join(tmp, "sub", "dir", "all.cue")), "no CUE unasked")
    decoded = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"],
                             stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    equal(decoded.stderr.decode(), "", "ffmpeg decodes the output without an error line")


@case
def merge_tags_and_cue(tmp):
    inputs = Inputs(tmp)
    out = os.path.join(tmp, "all.mp3")
    result = run("merge", "-o", out, *PLAIN, "--id3v1", "--id3v2", "--title", "Joined Ünï",
                 "--artist", "Artist", "--album", "Album", "--year", "2024", "--comment",
                 "Comment", "--track", "5", "--genre", "rock", "--cue", "filenames",
                 *inputs.names)
    expect(result, 0, "merge with tags and CUE")
    data = read(out)
    tag_size = id3v2_size(data[:10])
    equal(data[3], 3, "ID3v2.3")
    check(data[tag_size:-128] == inputs.joined, "between the tags: the joined ranges")
    equal(data[-128:], id3v1_block(b"Joined \xdcn\xef", b"Artist", b"Album", b"2024", b"Comment",
                                   track=5, genre=17), "ID3v1.1 tag bytes")
    from mutagen.id3 import ID3
    tag = ID3(out)
    equal((str(tag["TIT2"]), str(tag["TPE1"]), str(tag["TALB"]), str(tag["TRCK"])),
          ("Joined Ünï", "Artist", "Album", "5"), "ID3v2 read back")
    equal(str(tag["TCON"]), "rock", "ID3v2 genre is the text as given")
    cue = read(os.path.join(tmp, "all.cue"))
    check(b'FILE "all.mp3" MP3\r\n' in cue, cue)
    for title in (b"one", b"two", b"three"):
        check(b'TITLE "' + title + b'"\r\n' in cue, f"track {title} in {cue!r}")
    check(b"INDEX 01 00:00:00\r\n" in cue and b"INDEX 01 00:02:" in cue, cue)

    # Title modes from tags; an output name without extension gets ".cue" appended.
    out2 = os.path.join(tmp, "noext")
    result = run("merge", "-o", out2, "--cue", "id3v2", *inputs.names)
    expect(result, 0, "merge with ID3v2 CUE titles")
    cue = read(out2 + ".cue").decode("utf-8")
    check('TITLE "Ünïcödé ☃ one"' in cue and 'TITLE "Title Two"' in cue and
          'PERFORMER "Artist Three"' in cue, cue)


def crc16(data, crc=0):
    """The CRC-16 of the LAME extension: polynomial 0x8005 bit-reversed, initial value 0."""
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
        table.append(c)
    for byte in data:
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
    return crc


def mpeg1_frame_length(header):
    """Length of an MPEG 1 Layer III frame at 44100 Hz (the only kind these fixtures make)."""
    rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    return 144 * rates[header[2] >> 4] * 1000 // 44100 + ((header[2] >> 1) & 1)


def audio_frames(data):
    """Offsets of the frames of a stream of frames."""
    offsets, at = [], 0
    while at + 4 <= len(data) and data[at] == 0xFF:
        offsets.append(at)
        at += mpeg1_frame_length(data[at:at + 4])
    return offsets


@case
def merge_header_and_chapters(tmp):
    """By default the output has one "Info" frame, first, that counts the whole output, and the
    ID3v2 tag lists one chapter per input with the CUE sheet's titles."""
    inputs = Inputs(tmp)
    out = os.path.join(tmp, "all.mp3")
    result = run("merge", "-o", out, "--id3v2", "--title", "All", "--cue", "id3v2",
                 *inputs.names)
    expect(result, 0, "merge with the header rebuilt and chapters")
    data = read(out)
    audio = data[id3v2_size(data[:10]):]
    raws = (inputs.raw1, inputs.raw2, inputs.raw3)
    first = mpeg1_frame_length(raws[0])
    # The first input's "Info" frame, then every input's audio frames; the later inputs' own
    # "Info" frames are gone.
    behind = b"".join(raw[mpeg1_frame_length(raw):] for raw in raws)
    check(audio[first:] == behind, "the audio frames of all three inputs, nothing else")
    equal(audio[36:40], b"Info", "one bit rate: an Info header")
    frames, size = struct.unpack(">II", audio[44:52])
    equal(frames, len(audio_frames(behind)), "frame count")
    equal(size, len(audio), "byte count")
    toc = audio[52:152]
    check(list(toc) == sorted(toc) and toc[0] == 0, f"seek table rises from 0: {list(toc)}")
    lame = 36 + 120
    equal(audio[lame:lame + 4], b"LAME", "LAME extension kept")
    equal(struct.unpack(">I", audio[lame + 28:lame + 32])[0], len(audio), "music length")
    equal(struct.unpack(">H", audio[lame + 32:lame + 34])[0], crc16(audio[first:]), "music CRC")
    equal(struct.unpack(">H", audio[lame + 34:lame + 36])[0], crc16(audio[:lame + 34]),
          "the extension's own CRC")

    from mutagen.id3 import ID3
    tag = ID3(out)
    chapters = sorted(tag.getall("CHAP"), key=lambda c: c.start_time)
    equal([str(c.sub_frames["TIT2"]) for c in chapters],
          ["Ünïcödé ☃ one", "Title Two", "Title Three"], "chapter titles by the CUE title mode")
    equal([c.element_id for c in chapters], ["chp0", "chp1", "chp2"], "element IDs")
    equal(chapters[0].start_time, 0, "the first chapter starts at 0")
    for before, after in zip(chapters, chapters[1:]):
        equal(after.start_time, before.end_time, "chapters follow each other without a gap")
    # 2.0 s, 1.5 s and 1.0 s of audio, each padded by the encoder to whole frames.
    for chapter, seconds in zip(chapters, (2.0, 1.5, 1.0)):
        length = chapter.end_time - chapter.start_time
        check(seconds * 1000 <= length <= seconds * 1000 + 80, f"chapter of {length} ms")
    toc_frame = tag.getall("CTOC")[0]
    equal((toc_frame.element_id, list(toc_frame.child_element_ids)),
          ("toc", ["chp0", "chp1", "chp2"]), "table of contents")
    equal(str(tag["TIT2"]), "All", "the main title stays")

    # Without a CUE sheet the titles are the file names; --no-chapters leaves them out.
    result = run("merge", "-o", out, "--force", "--id3v2", *inputs.names)
    expect(result, 0, "chapters named after the files")
    equal([str(c.sub_frames["TIT2"]) for c in sorted(ID3(out).getall("CHAP"),
                                                      key=lambda c: c.start_time)],
          ["one", "two", "three"], "file names without extension")
    result = run("merge", "-o", out, "--force", "--id3v2", "--no-chapters", *inputs.names)
    expect(result, 0, "--no-chapters")
    tag = ID3(out)
    check(not tag.getall("CHAP") and not tag.getall("CTOC"), "no chapter frames")
    equal(read(out)[id3v2_size(read(out)[:10]):], audio, "the same audio")


@case
def merge_first_file_tags(tmp):
    inputs = Inputs(tmp)
    out = os.path.join(tmp, "all.mp3")
    result = run("merge", "-o", out, "--id3v1", "--first-id3v1", "--id3v2", "--first-id3v2",
                 "--title", "ignored", *inputs.names)
    expect(result, 0, "merge with the first input's tags")
    data = read(out)
    equal(data[-128:], id3v1_block(b"Title One", b"Artist One", track=3, genre=17),
          "ID3v1 from the first input")
    from mutagen.id3 import ID3
    equal(str(ID3(out)["TIT2"]), "Ünïcödé ☃ one", "ID3v2 title from the first input")
    # The second input first: it has no ID3v2 tag, so the output's ID3v2 texts are empty.
    result = run("merge", "-o", out, "--force", "--id3v2", "--first-id3v2", inputs.names[1],
                 inputs.names[0])
    expect(result, 0, "first input without an ID3v2 tag")
    check("TIT2" not in ID3(out), "no title taken from elsewhere")


@case
def merge_sort(tmp):
    names = {}
    for name, freq in (("b.mp3", 500), ("a.mp3", 700), ("B10.MP3", 900)):
        names[name] = encode(os.path.join(tmp, name), seconds=0.5, freq=freq)
    out = os.path.join(tmp, "out.mp3")
    files = [os.path.join(tmp, n) for n in ("b.mp3", "a.mp3", "B10.MP3")]
    result = run("merge", "-o", out, *PLAIN, *files)
    expect(result, 0, "unsorted")
    check(read(out) == names["b.mp3"] + names["a.mp3"] + names["B10.MP3"], "argument order")
    # The C locale collates by byte: upper case before lower case.
    result = run("merge", "-o", out, *PLAIN, "--force", "--sort", *files, env={"LC_ALL": "C"})
    expect(result, 0, "sorted")
    check(read(out) == names["B10.MP3"] + names["a.mp3"] + names["b.mp3"], "sorted by file name")
    # A locale the system does not have falls back to the same order.
    result = run("merge", "-o", out, *PLAIN, "--force", "--sort", *files,
                 env={"LC_ALL": "xx_YY.nope"})
    expect(result, 0, "sorted with an unknown locale")
    check(read(out) == names["B10.MP3"] + names["a.mp3"] + names["b.mp3"], "fallback order")


@case
def merge_sort_modes(tmp):
    """--sort compares runs of digits by value, --sort=plain as characters."""
    names = {}
    for name, freq in (("Track 10.mp3", 500), ("Track 2.mp3", 700), ("Track 1.mp3", 900)):
        names[name] = encode(os.path.join(tmp, name), seconds=0.5, freq=freq)
    files = [os.path.join(tmp, n) for n in names]
    out = os.path.join(tmp, "out.mp3")
    for args, order in ((["--sort"], ["Track 1.mp3", "Track 2.mp3", "Track 10.mp3"]),
                        (["--sort=natural"], ["Track 1.mp3", "Track 2.mp3", "Track 10.mp3"]),
                        (["--sort=plain"], ["Track 1.mp3", "Track 10.mp3", "Track 2.mp3"])):
        result = run("merge", "-o", out, *PLAIN, "--force", *args, *files, env={"LC_ALL": "C"})
        expect(result, 0, f"{args}")
        check(read(out) == b"".join(names[n] for n in order), f"{args}: order {order}")


def folder_tree(tmp):
    """album/ with a subfolder, files of other kinds and a hidden MP3; returns the folder and
    the audio of its MP3 and MP2 files in the order a merge of the folder takes them."""
    album = os.path.join(tmp, "album")
    os.makedirs(os.path.join(album, "CD 2"))
    audio = {}
    for name, freq in (("Track 10.mp3", 500), ("Track 2.MP3", 600), ("CD 2/Track 1.mp3", 700),
                       (".hidden.mp3", 800)):
        audio[name] = encode(os.path.join(album, name), seconds=0.5, freq=freq)
    for name in ("cover.jpg", "notes.txt", "Track 3.wav"):
        with open(os.path.join(album, name), "wb") as f:
            f.write(b"not audio\n")
    # Entries of a folder in natural order, a subfolder's files in its place.
    return album, [audio[n] for n in ("CD 2/Track 1.mp3", "Track 2.MP3", "Track 10.mp3")]


@case
def merge_folders(tmp):
    album, ordered = folder_tree(tmp)
    out = os.path.join(tmp, "out.mp3")
    result = run("merge", "-o", out, *PLAIN, album, env={"LC_ALL": "C"})
    expect(result, 0, "a folder alone")
    equal(result.err, "", "stderr: other files are skipped quietly")
    check(read(out) == b"".join(ordered), "the folder's MP3 files in natural order")

    # A folder among files keeps its place; --sort then orders the whole list by file name.
    single = os.path.join(tmp, "Track 0.mp3")
    raw = encode(single, seconds=0.5, freq=1000)
    result = run("merge", "-o", out, *PLAIN, "--force", album, single, env={"LC_ALL": "C"})
    expect(result, 0, "folder and file")
    check(read(out) == b"".join(ordered) + raw, "the file after the folder's files")

    # Fewer than two inputs after the expansion: a folder that holds none is named; otherwise a
    # usage error. Nothing is written.
    empty = os.path.join(tmp, "empty")
    os.mkdir(empty)
    with open(os.path.join(empty, "readme.txt"), "w") as f:
        f.write("no audio\n")
    os.remove(out)
    for args in ([empty], [empty, single]):
        result = run("merge", "-o", out, *args)
        expect(result, 1, f"a folder without MPEG files in {args}")
        one_line_naming(result, empty, "holds no MP3 or MP2 files")
        check(not os.path.exists(out), "nothing written")
    result = run("merge", "-o", out, os.path.join(album, "CD 2"))
    expect(result, 2, "one input in a folder")
    check("at least two" in result.err.splitlines()[0] and "Usage:" in result.err, result.err)
    check(not os.path.exists(out), "nothing written")

    # A subfolder that cannot be listed: named, and nothing is merged.
    locked = os.path.join(album, "locked")
    os.mkdir(locked)
    os.chmod(locked, 0)
    program = unprivileged_program(tmp)
    for path in (album, os.path.join(album, "CD 2")):
        os.chmod(path, 0o755)
    result = run_unprivileged(program, "merge", "-o", out, album)
    os.chmod(locked, 0o755)
    if result is not None:
        expect(result, 1, "a folder that cannot be listed")
        one_line_naming(result, locked, "Permission denied")
        check(not os.path.exists(out), "nothing written")


def book_tree(tmp):
    """A library of three books, every input a tone of its own: Book A's files, Book B's own file
    and its CD 1, CD 2 and CD 10 folders (and an Extras folder that is no disc), Book C with a
    file that is no MPEG audio. Returns the library and the audio each output should hold."""
    library = os.path.join(tmp, "Library")
    raw = {}
    for i, name in enumerate(("Book A/10.mp3", "Book A/2.mp3", "Book A/1.mp3",
                              "Book B/Intro.mp3", "Book B/CD 10/1.mp3", "Book B/CD 2/1.mp3",
                              "Book B/CD 1/1.mp3", "Book B/CD 1/2.mp3", "Book B/Extras/x.mp3",
                              "Book C/1.mp3")):
        path = os.path.join(library, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        raw[name] = encode(path, seconds=0.3 + 0.05 * i, freq=300 + 100 * i)
    with open(os.path.join(library, "Book C", "2.mp3"), "wb") as f:
        f.write(b"not audio " * 100)
    with open(os.path.join(library, "Book A", "cover.jpg"), "wb") as f:
        f.write(b"not a picture\n")
    os.mkdir(os.path.join(library, "Artwork"))
    expected = {
        "Book A.mp3": [raw[n] for n in ("Book A/1.mp3", "Book A/2.mp3", "Book A/10.mp3")],
        "Book B.mp3": [raw[n] for n in ("Book B/Intro.mp3", "Book B/CD 1/1.mp3",
                                        "Book B/CD 1/2.mp3", "Book B/CD 2/1.mp3",
                                        "Book B/CD 10/1.mp3")],
    }
    return library, {name: b"".join(parts) for name, parts in expected.items()}


@case
def each_folder(tmp):
    """--each-folder over a library: one output per book, the book's own files first, then its
    disc folders by number; a book that fails is named and the others are written."""
    library, expected = book_tree(tmp)
    out = os.path.join(tmp, "out", "books")
    result = run("merge", "--each-folder", "-o", out, *PLAIN, library, env={"LC_ALL": "C"})
    expect(result, 1, "one book fails")
    equal(sorted(os.listdir(out)), sorted(expected), "the outputs, nothing of the failed one")
    for name, audio in expected.items():
        check(read(os.path.join(out, name)) == audio, f"{name}: the inputs in book order")
    lines = result.err.strip().splitlines()
    broken = os.path.join(library, "Book C", "2.mp3")
    for line in (f"varnholt-cli: warning: {os.path.join(library, 'Book B', 'Extras')}: left out, "
                 "not a disc folder (CD 1, Disc 2, Part 3, ...)",
                 f"varnholt-cli: {broken}: no valid MPEG audio found (--tolerate-errors merges it "
                 "anyway)",
                 "[3/3] Book C.mp3: 2 files, not written"):
        check(line in lines, f"{line!r} in {lines!r}")
    check(re.fullmatch(r"\[1/3\] Book A\.mp3: 3 files, [0-9.]+ kB, written", lines[0]),
          lines[0])
    equal(lines[-1], "2 outputs written, 1 failed", "the summary")

    # The other options apply to each output; Layer II inputs make an .mp2. Existing outputs
    # are refused alone without --force.
    mp2 = os.path.join(tmp, "Radio Play")
    os.mkdir(mp2)
    for name in ("1.mp2", "2.mp2"):
        encode(os.path.join(mp2, name), seconds=0.5, codec="mp2")
    books = [os.path.join(library, "Book A"), mp2]
    result = run("merge", "--each-folder", "-o", out, "--cue", "filenames", *books)
    expect(result, 1, "an output exists")
    check(f"varnholt-cli: {os.path.join(out, 'Book A.mp3')}: exists (--force overwrites it)"
          in result.err, result.err)
    check(read(os.path.join(out, "Book A.mp3")) == expected["Book A.mp3"], "kept as it was")
    check(os.path.isfile(os.path.join(out, "Radio Play.mp2")), "the other written")
    result = run("merge", "--each-folder", "-o", out, "--cue", "filenames", "--force", "-q", *books)
    expect(result, 0, "--force")
    equal(result.err, "", "stderr with --quiet")
    equal(sorted(os.listdir(out)), ["Book A.cue", "Book A.mp3", "Book B.mp3", "Radio Play.cue",
                                    "Radio Play.mp2"], "outputs and CUE sheets")
    with open(os.path.join(out, "Book A.cue"), encoding="utf-8") as f:
        check('FILE "Book A.mp3" MP3' in f.read(), "the sheet names its output")


@case
def each_folder_refusals(tmp):
    """What --each-folder refuses, each book alone; a dry run writes nothing."""
    good = os.path.join(tmp, "x", "Book")
    os.makedirs(good)
    encode_pair(good, seconds=0.5)
    twin = os.path.join(tmp, "y", "Book")
    shutil.copytree(good, twin)
    single = os.path.join(tmp, "Single")
    os.mkdir(single)
    encode(os.path.join(single, "a.mp3"), seconds=0.5)
    empty = os.path.join(tmp, "Empty")
    os.mkdir(empty)
    plain = os.path.join(tmp, "plain.mp3")
    encode(plain, seconds=0.5)
    out = os.path.join(tmp, "out")
    args = [good, twin, single, empty, plain, os.path.join(tmp, "missing"), good]

    result = run("merge", "--each-folder", "-o", out, "--dry-run", *args)
    expect(result, 1, "dry run")
    check(not os.path.exists(out), "a dry run makes no folder")
    equal(result.out.count("Plan for "), 1, f"one plan: {result.out}")
    result = run("merge", "--each-folder", "-o", out, *args)
    expect(result, 1, "refusals")
    equal(os.listdir(out), ["Book.mp3"], "only the first book written")
    for line in (f"varnholt-cli: {twin}: the output would have the same name as that of {good}",
                 f"varnholt-cli: {single}: the folder holds one MP3 or MP2 file; a merge needs "
                 "two",
                 f"varnholt-cli: {empty}: the folder holds no MP3 or MP2 files",
                 f"varnholt-cli: {plain}: Not a directory",
                 f"varnholt-cli: {os.path.join(tmp, 'missing')}: No such file or directory",
                 f"varnholt-cli: {good}: the output would have the same name as that of {good}",
                 "[2/7] Book: not written",
                 "1 output written, 6 failed"):
        check(line in result.err.splitlines(), f"{line!r} in {result.err}")

    # An output folder that is a file: nothing is tried.
    result = run("merge", "--each-folder", "-o", plain, good)
    expect(result, 1, "output folder is a file")
    one_line_naming(result, plain, "not a folder")


@case(stages=("asan",), big_input=True)
def each_folder_interrupt(tmp):
    """SIGINT during the second book's copy: the first output stays, the second is not put in
    place, the third is not tried; the summary says so and the exit status is the signal's."""
    books = [os.path.join(tmp, name) for name in ("A", "B", "C")]
    for book in books:
        os.mkdir(book)
        encode_pair(book, seconds=0.5)
    big_input(os.path.join(books[1], "c.mp3"), 60)
    out = os.path.join(tmp, "out")
    process = start("merge", "--each-folder", "-o", out, *books)
    first = os.path.join(out, "A.mp3")
    if not (wait_for(lambda: os.path.exists(first), process) and
            hold_during_copy(process, out, 1)):
        process.communicate()
        raise Skip("the second merge ended before it could be caught")
    process.send_signal(signal.SIGINT)
    code, err = finish(process)
    equal(code, 130, f"exit status; stderr {err!r}")
    lines = err.strip().splitlines()
    equal(lines[-3:], ["varnholt-cli: interrupted; nothing was written",
                       "[2/3] B.mp3: 3 files, interrupted",
                       "1 output written, 1 interrupted, 1 not tried"], "the last lines")
    equal(os.listdir(out), ["A.mp3"], "the first output, nothing of the second")


def picture(path):
    """A small image made by ffmpeg (the kind follows the extension); returns its bytes."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=red:s=32x24", "-frames:v", "1", path], stdin=subprocess.DEVNULL,
                   check=True)
    return read(path)


@case
def merge_cover(tmp):
    from mutagen.id3 import ID3, APIC
    a, b = encode_pair(tmp, 1.0)
    # The first input carries a picture of its own ("Other", a PNG).
    tag = ID3()
    tag.add(APIC(encoding=0, mime="image/png", type=0, desc="own", data=b"\x89PNG own"))
    tag.save(a, v2_version=3, v1=0)
    jpeg = picture(os.path.join(tmp, "cover.jpg"))
    png = picture(os.path.join(tmp, "cover.png"))
    out = os.path.join(tmp, "out.mp3")

    def pictures():
        return [(int(p.type), p.mime, p.desc, p.data) for p in ID3(out).getall("APIC")]

    # --first-id3v2 alone carries the first input's pictures as they are.
    result = run("merge", "-o", out, "--id3v2", "--first-id3v2", a, b)
    expect(result, 0, "first input's pictures")
    equal(pictures(), [(0, "image/png", "own", b"\x89PNG own")], "carried picture")
    # --cover attaches the file as the front cover, in place of the first input's pictures.
    for image, mime, extra in ((jpeg, "image/jpeg", []), (png, "image/png", ["--first-id3v2"])):
        name = os.path.join(tmp, "cover.jpg" if mime == "image/jpeg" else "cover.png")
        result = run("merge", "-o", out, "--force", "--id3v2", *extra, "--cover", name, a, b)
        expect(result, 0, f"--cover {name} {extra}")
        equal(pictures(), [(3, mime, "", image)], f"front cover from {name}")

    # Refused before anything is written: exit 1, one line naming the file and what it is.
    gif = os.path.join(tmp, "cover.gif")
    picture(gif)
    text = os.path.join(tmp, "cover.txt")
    with open(text, "w") as f:
        f.write("a picture, honest\n")
    damaged = os.path.join(tmp, "damaged.jpg")
    with open(damaged, "wb") as f:
        f.write(jpeg[:20])
    os.remove(out)
    for name, words in ((gif, ["GIF", "JPEG or PNG"]), (text, ["not a JPEG or PNG"]),
                        (damaged, ["damaged JPEG"]),
                        (os.path.join(tmp, "missing.png"), ["No such file"]),
                        (tmp, ["Is a directory"])):
        result = run("merge", "-o", out, "--id3v2", "--cover", name, a, b)
        expect(result, 1, f"--cover {name}")
        one_line_naming(result, name, "--cover", *words)
        check(not os.path.exists(out), f"nothing written for {name}")
    # Without an ID3v2 tag there is nowhere to put it: a usage error.
    result = run("merge", "-o", out, "--cover", os.path.join(tmp, "cover.jpg"), a, b)
    expect(result, 2, "--cover without --id3v2")
    check("--id3v2" in result.err.splitlines()[0], result.err)


@case
def merge_large_pictures(tmp):
    """A picture at the 16 MiB cap is carried and attached byte for byte; one byte more and the
    first input's picture is left out with a warning, --cover refused. The large files are
    mostly holes, cheap to make."""
    from mutagen.id3 import ID3
    cap = 16 << 20
    a, b = encode_pair(tmp, 1.0)
    audio = read(a)
    jpeg = picture(os.path.join(tmp, "small.jpg"))
    small = (0, "image/png", "small", b"\x89PNG small")
    out = os.path.join(tmp, "out.mp3")

    def synchsafe(n):
        return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

    def apic(head, length):
        return b"APIC" + struct.pack(">I", len(head) + length) + b"\0\0" + head

    def first_input(data_bytes):
        """ID3v2.3: a front cover of `data_bytes` (the JPEG, then zeros), the small picture."""
        path = os.path.join(tmp, f"first{data_bytes}.mp3")
        front = apic(b"\0image/jpeg\0\x03\0", data_bytes)
        other = apic(b"\0image/png\0\x00small\0", len(small[3])) + small[3]
        with open(path, "wb") as f:
            f.write(b"ID3\x03\0\0" + synchsafe(len(front) + data_bytes + len(other)) + front)
            f.write(jpeg)
            f.seek(data_bytes - len(jpeg), os.SEEK_CUR)
            f.write(other + audio)
        return path

    def pictures():
        return [(int(p.type), p.mime, p.desc, p.data) for p in ID3(out).getall("APIC")]

    at_cap = jpeg + bytes(cap - len(jpeg))
    result = run("merge", "-q", "-o", out, "--id3v2", "--first-id3v2", first_input(cap), b)
    expect(result, 0, "a picture at the cap")
    equal(result.err, "", "nothing to say")
    equal(pictures(), [(3, "image/jpeg", "", at_cap), small], "both pictures carried")

    over = first_input(cap + 1)
    result = run("merge", "-q", "-o", out, "--force", "--id3v2", "--first-id3v2", over, b)
    expect(result, 0, "a picture one byte over the cap")
    equal(result.err, f"varnholt-cli: warning: {over}: picture 1 (front cover, image/jpeg) is "
          f"left out: its image data is larger than 16 MiB ({cap + 1} bytes)\n", "the warning")
    equal(pictures(), [small], "the small picture carried, the large one left out")

    cover = os.path.join(tmp, "cover.jpg")
    with open(cover, "wb") as f:
        f.write(jpeg)
    os.truncate(cover, cap)
    result = run("merge", "-q", "-o", out, "--force", "--id3v2", "--cover", cover, a, b)
    expect(result, 0, "--cover at the cap")
    equal(pictures(), [(3, "image/jpeg", "", at_cap)], "the cover attached as it is")
    os.truncate(cover, cap + 1)
    result = run("merge", "-q", "-o", out, "--force", "--id3v2", "--cover", cover, a, b)
    expect(result, 1, "--cover over the cap")
    one_line_naming(result, cover, "--cover", "larger than 16 MiB")


@case
def merge_conform(tmp):
    """--conform converts the inputs whose format breaks playback instead of refusing them, says
    which on stderr, and notes what is left (bit rates); without it the same inputs are refused."""
    a = os.path.join(tmp, "a.mp3")
    odd = os.path.join(tmp, "odd.mp3")
    mono = os.path.join(tmp, "mono.mp3")
    c = os.path.join(tmp, "c.mp3")
    encode(a, seconds=3.0)
    encode(odd, seconds=1.0, rate=48000)
    encode(mono, seconds=1.0, rate=22050, channels=1, bitrate=64)
    encode(c, seconds=3.0, bitrate=192)
    out = os.path.join(tmp, "out.mp3")
    result = run("merge", "-o", out, *PLAIN, a, odd, mono, c)
    expect(result, 1, "harmful differences without --conform")
    check(not os.path.exists(out), "nothing written")

    result = run("merge", "-o", out, "--conform", a, odd, mono, c)
    expect(result, 0, "--conform")
    lines = result.err.splitlines()
    check(f"varnholt-cli: {odd}: converted (48000 Hz, not 44100 Hz)" in lines, result.err)
    check(f"varnholt-cli: {mono}: converted (22050 Hz, not 44100 Hz; mono, not 2 channels; "
          "MPEG 2, not MPEG 1)" in lines, result.err)
    check(any(line.startswith("varnholt-cli: note: the inputs differ only where players do not "
                              "mind: bit rate (") for line in lines), result.err)
    check(not any("warning:" in line for line in lines), result.err)
    # The copied inputs are in the output byte for byte (their frames, without tags).
    data = read(out)
    check(read(a)[-20000:] in data and read(c)[-20000:] in data, "copied inputs kept")
    decoded = subprocess.run(["mpg123", "-t", out], capture_output=True, text=True)
    check("Frankenstein" not in decoded.stderr and "Warning" not in decoded.stderr,
          decoded.stderr)
    os.remove(out)

    # --quiet leaves out the notes, not the list of converted inputs.
    result = run("merge", "-o", out, "--conform", "-q", a, odd, c)
    expect(result, 0, "--conform --quiet")
    equal(result.err, f"varnholt-cli: {odd}: converted (48000 Hz, not 44100 Hz)\n", "stderr")


def lame_delay_padding(data):
    """The encoder delay and padding of a lame file's LAME extension (behind its first frame's
    Xing or Info header, whose flags 0x0F put the extension 120 bytes behind it)."""
    at = max(data.find(b"Info", 0, 200), data.find(b"Xing", 0, 200))
    lame = at + 120
    equal(data[lame:lame + 4], b"LAME", "LAME extension")
    fields = data[lame + 21:lame + 24]
    return (fields[0] << 4) | (fields[1] >> 4), ((fields[1] & 0x0F) << 8) | fields[2]


def folder_state(folder):
    """Every file below `folder` with its size and modification time."""
    state = {}
    for root, _, files in os.walk(folder):
        for name in files:
            info = os.stat(os.path.join(root, name))
            state[os.path.join(root, name)] = (info.st_size, info.st_mtime_ns)
    return state


PLAN_KEYS = ["Output", "Inputs", "Seams", "FormatCheck"]
PLAN_INPUT_KEYS = ["FileName", "AudioStart", "AudioEnd", "Bytes"]
PLAN_SEAM_KEYS = ["Left", "Right", "GapMs", "ReservoirMended"]


def dry_run_inputs(tmp):
    """Two lame files and a third cut from frame 51 on of another (no LAME extension, its first
    frames reaching back into the frames cut away)."""
    a, b = encode_pair(tmp)
    whole = encode(os.path.join(tmp, "whole.tmp"), seconds=3.0, freq=1000)
    frames = audio_frames(whole)
    cut = os.path.join(tmp, "cut.mp3")
    with open(cut, "wb") as f:
        f.write(whole[frames[51]:])
    os.remove(os.path.join(tmp, "whole.tmp"))
    return a, b, cut


@case
def merge_dry_run(tmp):
    """--dry-run prints the plan (ranges, seams with their silence from the LAME extensions,
    unknown beside a file without one, and the frames the merge would mend) and writes nothing;
    --json gives it as one object."""
    a, b, cut = dry_run_inputs(tmp)
    out = os.path.join(tmp, "sub", "out.mp3")
    before = folder_state(tmp)
    result = run("merge", "--dry-run", "--json", "-o", out, a, b, cut)
    expect(result, 0, "dry run")
    equal(folder_state(tmp), before, "the folder after a dry run")
    check(not os.path.exists(os.path.dirname(out)), "no folder made for the output")
    plan = json.loads(result.out)
    equal(list(plan), PLAN_KEYS, "keys of the plan")
    equal(plan["Output"], out, "Output")
    equal([list(i) for i in plan["Inputs"]], [PLAN_INPUT_KEYS] * 3, "keys of the inputs")
    equal([i["FileName"] for i in plan["Inputs"]], [a, b, cut], "FileName")
    for entry, name in zip(plan["Inputs"], (a, b, cut)):
        equal(entry["AudioEnd"], os.path.getsize(name), f"AudioEnd of {name}")
        equal(entry["Bytes"], entry["AudioEnd"] - entry["AudioStart"], f"Bytes of {name}")
    # The header frame of a later input is left out of its range; the first keeps its own.
    equal(plan["Inputs"][0]["AudioStart"], 0, "the first input's range starts at its header")
    equal(plan["Inputs"][1]["AudioStart"], audio_frames(read(b))[1], "b's range behind its header")
    equal(plan["Inputs"][2]["AudioStart"], 0, "the cut file's range")
    seams = plan["Seams"]
    equal([list(s) for s in seams], [PLAN_SEAM_KEYS] * 2, "keys of the seams")
    equal([(s["Left"], s["Right"]) for s in seams], [(0, 1), (1, 2)], "the seams' inputs")
    delay_a, padding_a = lame_delay_padding(read(a))
    delay_b, _ = lame_delay_padding(read(b))
    equal(delay_b, 576, "lame's encoder delay")
    gap = (padding_a + delay_b) * 1000 / 44100
    check(abs(seams[0]["GapMs"] - gap) < 0.006, f"GapMs {seams[0]['GapMs']} for {gap}")
    equal(seams[0]["ReservoirMended"], 0, "a lame file's first frames stay")
    equal(seams[1]["GapMs"], None, "no LAME extension on the cut file")
    check(seams[1]["ReservoirMended"] >= 1, f"the cut file's first frames are mended: {seams}")
    equal(plan["FormatCheck"], [], "FormatCheck of inputs of one format")

    # The text table shows the same plan.
    result = run("merge", "--dry-run", "-o", out, a, b, cut)
    expect(result, 0, "dry run, text")
    equal(folder_state(tmp), before, "the folder after a dry run")
    lines = result.out.splitlines()
    equal(lines[0], f"Plan for {out} (dry run: nothing written)", "the table's title")
    check(lines[1].split() == ["#", "Start", "End", "Bytes", "Mended", "File"], lines[1])
    for number, (entry, name) in enumerate(zip(plan["Inputs"], (a, b, cut)), start=1):
        equal(lines[1 + number].split()[:4] + lines[1 + number].split()[-1:],
              [str(number), str(entry["AudioStart"]), str(entry["AudioEnd"]), str(entry["Bytes"]),
               name], f"row {number}")
    equal(lines[5], "Seams:", "the seams' title")
    check(re.fullmatch(rf"  1-2 +{gap:.1f} ms of silence, 0 frames mended",
                       lines[6]), lines[6])
    mended = seams[1]["ReservoirMended"]
    check(re.fullmatch(r"  2-3 +silence unknown \(no LAME tag on both sides\), "
                       rf"{mended} frames? mended", lines[7]), lines[7])


@case
def merge_dry_run_refusals(tmp):
    """A dry run never asks: it exits 1, writing nothing, where the merge would be refused (an
    existing output without --force, formats that break playback without --mixed-ok), and gives
    the plan of converted inputs with --conform."""
    a, b = encode_pair(tmp)
    odd = os.path.join(tmp, "odd.mp3")
    encode(odd, seconds=1.0, rate=48000)
    out = os.path.join(tmp, "out.mp3")
    with open(out, "wb") as f:
        f.write(b"old")
    before = folder_state(tmp)
    code, seen = on_terminal([], "merge", "--dry-run", "-o", out, a, b)
    equal(code, 1, f"existing output on a terminal: {seen!r}")
    check("Overwrite" not in seen, f"no question: {seen!r}")
    result = run("merge", "--dry-run", "-o", out, a, b)
    expect(result, 1, "existing output")
    one_line_naming(result, out, "--force")
    equal(result.out, "", "no plan on stdout")
    expect(run("merge", "--dry-run", "--force", "-o", out, a, b), 0, "--force")

    result = run("merge", "--dry-run", "--json", "--force", "-o", out, a, odd)
    expect(result, 1, "harmful difference")
    equal(result.out, "", "no plan on stdout")
    check("--mixed-ok" in result.err.splitlines()[-1], result.err)
    result = run("merge", "--dry-run", "--json", "--force", "--conform", "-o", out, a, odd, b)
    expect(result, 0, "--conform")
    plan = json.loads(result.out)
    equal(plan["Inputs"][1].get("Converted"), "48000 Hz, not 44100 Hz", "Converted")
    check(all("Converted" not in plan["Inputs"][i] for i in (0, 2)), "the others are copied")
    equal([s["GapMs"] for s in plan["Seams"]], [None, None], "a converted input's delay")
    equal([c["Field"] for c in plan["FormatCheck"]][:1], ["SampleRate"], "FormatCheck")
    equal(folder_state(tmp), before, "the folder after the dry runs")
    result = run("merge", "--json", "-o", out, a, b)
    expect(result, 2, "--json without --dry-run")


@case
def merge_refusals(tmp):
    """Each refusal leaves the disk as it was: no output, no CUE sheet."""
    a, b = encode_pair(tmp, 1.0)
    raw_a = read(a)
    other = os.path.join(tmp, "other.mp3")
    encode(other, seconds=1.0, rate=48000)
    out = os.path.join(tmp, "out.mp3")
    cue = os.path.join(tmp, "out.cue")

    # An existing output without --force, no terminal: refused, left as it was.
    with open(out, "wb") as f:
        f.write(b"old content")
    result = run("merge", "-o", out, "--cue", "filenames", a, b)
    expect(result, 1, "existing output without --force")
    one_line_naming(result, out, "--force")
    equal(read(out), b"old content", "old output untouched")
    check(not os.path.exists(cue), "no CUE after a refusal")
    result = run("merge", "-o", out, *PLAIN, "--force", a, b)
    expect(result, 0, "with --force")
    equal(read(out), read(a) + read(b), "overwritten")
    os.remove(out)

    # Formats that break playback: the warning's lines, then a refusal; --mixed-ok goes on.
    result = run("merge", "-o", out, "--cue", "filenames", a, other)
    expect(result, 1, "mixed sampling rates")
    check("warning: MP3s have different Samplingrates." in result.err, result.err)
    check("--mixed-ok" in result.err.splitlines()[-1], result.err)
    check("sampling rate" in result.err.splitlines()[-1], result.err)
    check(not os.path.exists(out) and not os.path.exists(cue), "nothing written")
    result = run("merge", "-o", out, "--mixed-ok", a, other)
    expect(result, 0, "--mixed-ok")
    check("MP3s have different Samplingrates." in result.err, "the warning is still shown")
    os.remove(out)

    # An input without valid audio: refused unless errors are tolerated (then it adds nothing).
    junk = os.path.join(tmp, "junk.mp3")
    with open(junk, "wb") as f:
        f.write(b"plain text, no frames\n" * 50)
    result = run("merge", "-o", out, "--cue", "filenames", a, junk)
    expect(result, 1, "invalid input")
    one_line_naming(result, junk, "--tolerate-errors")
    check(not os.path.exists(out) and not os.path.exists(cue), "nothing written")
    # Its cleared figures differ from the first input's in every respect, so the format check
    # speaks up as well.
    result = run("merge", "-o", out, "--tolerate-errors", a, junk)
    expect(result, 1, "--tolerate-errors alone")
    check("warning: MP3s have different Samplingrates." in result.err, result.err)
    result = run("merge", "-o", out, *PLAIN, "--tolerate-errors", "--mixed-ok", a, junk)
    expect(result, 0, "--tolerate-errors --mixed-ok")
    equal(read(out), raw_a, "the invalid input adds nothing")
    os.remove(out)

    # Inputs the file list would not take, and an output that is also an input.
    wav = os.path.join(tmp, "a.wav")
    shutil.copy(a, wav)
    folder = os.path.join(tmp, "folder.mp3")
    os.mkdir(folder)
    for args, words in (([a, os.path.join(tmp, "missing.mp3")], ["missing.mp3", "No such file"]),
                        ([a, wav], ["a.wav", ".mp3 or .mp2"])):
        result = run("merge", "-o", out, *args)
        expect(result, 1, f"input {args[1]}")
        one_line_naming(result, *words)
        check(not os.path.exists(out), "nothing written")
    # A folder is a folder whatever its name: its (no) MPEG files leave one input.
    result = run("merge", "-o", out, a, folder)
    expect(result, 1, "an empty folder named .mp3")
    one_line_naming(result, folder, "holds no MP3 or MP2 files")
    check(not os.path.exists(out), "nothing written")
    result = run("merge", "-o", a, "--force", a, b)
    expect(result, 1, "output is an input")
    one_line_naming(result, a, "is one of the files to merge")
    equal(read(a), raw_a, "input untouched")
    result = run("merge", "-o", tmp, "--force", a, b)
    expect(result, 1, "output is a directory")
    one_line_naming(result, tmp, "is a folder")


# ---------------------------------------------------------------------------------------------
# Faults


@case
def fault_output_folder(tmp):
    a, b = encode_pair(tmp)
    blocker = os.path.join(tmp, "file")
    with open(blocker, "wb") as f:
        f.write(b"a regular file")
    out = os.path.join(blocker, "sub", "out.mp3")
    for extra in ([], ["--cue", "filenames"]):
        result = run("merge", "-o", out, *extra, a, b)
        expect(result, 1, f"output folder through a regular file {extra}")
        one_line_naming(result, os.path.join(blocker, "sub"), "cannot create folder")
        equal(read(blocker), b"a regular file", "the file in the way is untouched")
        equal(sorted(os.listdir(tmp)), ["a.mp3", "b.mp3", "file"], "nothing else written")


@case
def fault_readonly_output(tmp):
    a, b = encode_pair(tmp)
    out = os.path.join(tmp, "out.mp3")
    with open(out, "wb") as f:
        f.write(b"old, read-only" * 1000)
    os.chmod(out, 0o444)
    result = run("merge", "-o", out, *PLAIN, "--force", "--id3v1", "--title", "T", a, b)
    expect(result, 0, "read-only existing output with --force")
    data = read(out)
    equal(data[:-128], read(a) + read(b), "overwritten with the joined audio")
    equal(data[-128:-125], b"TAG", "and tagged")


TEMP_NAME = re.compile(r"\.varnholt-([0-9]+)-[0-9a-f]+\.tmp")


def temporary_files(folder):
    """The temporary files of merges (of the output and of its CUE sheet) in `folder`."""
    return sorted(n for n in os.listdir(folder) if TEMP_NAME.fullmatch(n))


class Guarded:
    """An existing OUT, OUT.cue and a user's own "OUT~" in `folder`; check() verifies that a
    refused, failed or stopped merge left them (and everything else in the folder) as they were."""

    def __init__(self, folder, name="out.mp3"):
        self.folder = folder
        self.out = os.path.join(folder, name)
        self.cue = os.path.splitext(self.out)[0] + ".cue"
        self.contents = {self.out: b"the old output " * 100, self.cue: b"the old sheet\r\n",
                         self.out + "~": b"the user's own file"}
        for path, data in self.contents.items():
            with open(path, "wb") as f:
                f.write(data)
        self.listing = sorted(os.listdir(folder))

    def check(self, what):
        for path, data in self.contents.items():
            check(read(path) == data, f"{what}: {os.path.basename(path)} changed")
        equal(sorted(os.listdir(self.folder)), self.listing, f"{what}: files in the folder")


# The options of the full merge: both tags, a title, the CUE sheet.
FULL = ["--force", "--id3v1", "--id3v2", "--title", "T", "--cue", "filenames"]


NOBODY = 65534


def as_nobody():
    """For preexec_fn: run the child as an unprivileged user when the tests run as root, so
    that permission bits apply to it."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)


# The environment of each program copy made by unprivileged_program.
UNPRIVILEGED_ENV = {}


def sanitizer_files_beside(folder):
    """The environment for a program run as another user from `folder`: a suppressions file
    that a sanitizer's options name (in the checkout, which that user may not reach) is copied
    into `folder` and named there instead."""
    environment = dict(os.environ)
    for variable in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        options = environment.get(variable)
        if not options:
            continue
        words = []
        for word in options.split():
            key, _, value = word.partition("=")
            if key == "suppressions" and os.path.isfile(value):
                copy = os.path.join(folder, f"{variable.lower()}.supp")
                shutil.copy(value, copy)
                os.chmod(copy, 0o644)
                word = f"suppressions={copy}"
            words.append(word)
        environment[variable] = " ".join(words)
    return environment


def unprivileged_program(tmp):
    """The program to run as an unprivileged user (see run_unprivileged). The checkout may sit
    in a folder that user cannot enter, so under root this is a copy in `tmp/.program` (the
    program links its own libraries statically), with `tmp` opened to everyone. None, after
    saying why, when that user cannot run the copy: then the folder that holds `tmp` is closed
    to it too, and the rows that need permission bits to bind are left out."""
    if os.geteuid() != 0:
        return CLI
    folder = os.path.join(tmp, ".program")
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, os.path.basename(CLI))
    shutil.copy2(CLI, program)
    for path in (tmp, folder):
        os.chmod(path, 0o755)
    UNPRIVILEGED_ENV[program] = sanitizer_files_beside(folder)
    try:
        reachable = subprocess.run([program, "--version"], stdin=subprocess.DEVNULL,
                                   capture_output=True, preexec_fn=as_nobody,
                                   env=UNPRIVILEGED_ENV[program], timeout=120).returncode == 0
    except PermissionError:
        reachable = False
    if not reachable:
        print(f"SKIP (part): uid {NOBODY} cannot reach {tmp}, so the rows that need "
              "permission bits to bind did not run")
        return None
    return program


def run_unprivileged(program, *args):
    """Runs `program` (from unprivileged_program) with `args` as an unprivileged user when the
    tests run as root, so that permission bits bind; None when `program` is None."""
    if program is None:
        return None
    return Run(subprocess.run([program, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              preexec_fn=as_nobody, env=UNPRIVILEGED_ENV.get(program),
                              timeout=120))


@case
def fault_table(tmp):
    """Refusals and failures that come before or during the copy: each leaves an existing OUT,
    OUT.cue and the user's "OUT~" untouched and nothing else behind."""
    program = unprivileged_program(tmp)
    a, b = encode_pair(tmp, 3.0)
    other = os.path.join(tmp, "other.mp3")
    encode(other, seconds=1.0, rate=48000)
    for path in (a, b, other):
        os.chmod(path, 0o644)
    ro = os.path.join(tmp, "ro")
    os.mkdir(ro)
    ro_guard = Guarded(ro)
    os.chmod(ro, 0o555)
    guard = Guarded(tmp)
    out = guard.out

    def merge(*args, **kwargs):
        return run("merge", "-o", out, *args, **kwargs)

    rows = [
        # (what, result, exit, words in the message, guard)
        ("refused: exists", lambda: run("merge", "-o", out, "--cue", "filenames", a, b), 1,
         [out, "out.cue", "--force"], guard),
        ("refused: formats differ", lambda: merge(*FULL, a, other), 1, ["--mixed-ok"], guard),
        ("refused: input missing", lambda: merge(*FULL, a, os.path.join(tmp, "gone.mp3")), 1,
         ["gone.mp3", "No such file"], guard),
        ("failed: disk full", lambda: merge(*FULL, a, b, fsize=30000), 1,
         [out, "write failed", "File too large"], guard),
        # Permission bits do not stop root: the program runs as "nobody" then.
        ("failed: folder not writable",
         lambda: run_unprivileged(program, "merge", "-o", ro_guard.out, *FULL, a, b), 1,
         [ro_guard.out, "cannot create", "Permission denied"], ro_guard),
    ]
    for what, action, code, words, which in rows:
        result = action()
        if result is None:
            continue
        expect(result, code, what)
        last = result.err.strip().splitlines()[-1]
        for word in words:
            check(word in last, f"{what}: {word!r} in {last!r}")
        which.check(what)
    os.chmod(ro, 0o755)


@case
def disk_full_at_id3v1(tmp):
    """The disk fills exactly where the ID3v1 tag goes: nothing is put in place, no stray bytes
    stay, and the message says why."""
    a, b = encode_pair(tmp)
    full = os.path.join(tmp, "full.mp3")
    result = run("merge", "-o", full, *FULL, a, b)
    expect(result, 0, "the merge without a limit")
    size = os.path.getsize(full)
    check(read(full)[-128:-125] == b"TAG", "the full merge ends in its ID3v1 tag")
    os.remove(full)
    os.remove(os.path.join(tmp, "full.cue"))
    guard = Guarded(tmp)
    result = run("merge", "-o", guard.out, *FULL, a, b, fsize=size - 128)
    expect(result, 1, "the ID3v1 tag beyond the file-size limit")
    one_line_naming(result, guard.out, "ID3v1 tag", "File too large")
    guard.check("disk full at the ID3v1 tag")


def wait_for(predicate, process, timeout=WAIT):
    """Polls until `predicate()` holds; False when the process ended first or time ran out."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        if process.poll() is not None:
            return False
        time.sleep(0.0002)
    return False


def start(*args):
    return subprocess.Popen([CLI, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


# Not under ThreadSanitizer: too slow there with its big input.
@case(stages=("asan",), big_input=True)
def fault_during_merge(tmp):
    """Inputs that change while the merge runs, and stop signals: the job fails or stops, names
    the file, and leaves OUT, OUT.cue and the user's "OUT~" as they were."""
    big = os.path.join(tmp, "big.mp3")
    size = big_input(big, 300)
    small = os.path.join(tmp, "small.mp3")
    third = os.path.join(tmp, "third.mp3")
    encode(small)
    encode(third)
    third_bytes = read(third)
    guard = Guarded(tmp)

    def delete():
        os.remove(third)

    def fifo():
        os.remove(third)
        os.mkfifo(third)

    def truncate():
        os.truncate(big, size // 10)

    def copying(past):
        """The temporary output holds more than `past` bytes."""
        def holds():
            for name in temporary_files(tmp):
                try:
                    if os.path.getsize(os.path.join(tmp, name)) > past:
                        return True
                except FileNotFoundError:
                    pass
            return False
        return holds

    # Before big.mp3 is opened for its copy a change is a new file to analyse again: it is
    # truncated only once its first piece is in the output.
    in_big = copying(os.path.getsize(small) + 2 * 1024 * 1024)
    rows = [
        # (what, action once the copy runs, exit, words, the moment)
        ("input deleted", delete, 1, [third, "No such file or directory"], None),
        ("input replaced by a FIFO", fifo, 1, [third, "not a regular file"], None),
        ("input truncated", truncate, 1, [big, "input shrank"], in_big),
        ("SIGINT", signal.SIGINT, 130, ["interrupted"], None),
        ("SIGTERM", signal.SIGTERM, 143, ["interrupted"], None),
        ("SIGHUP", signal.SIGHUP, 129, ["interrupted"], None),
    ]
    for what, action, code, words, moment in rows:
        process = start("merge", "-o", guard.out, *FULL, small, big, third)
        if not wait_for(moment or (lambda: temporary_files(tmp)), process):
            process.communicate()
            raise Skip(f"{what}: the merge ended before the copy could be caught")
        if callable(action):
            action()
        else:
            process.send_signal(action)
        _, err = process.communicate(timeout=WAIT)
        if process.returncode == 0:
            raise Skip(f"{what}: the copy finished first")
        equal(process.returncode, code, f"{what}: exit status; stderr {err!r}")
        lines = err.decode().strip().splitlines()
        equal(len(lines), 1, f"{what}: one line: {lines}")
        for word in words:
            check(word in lines[0], f"{what}: {word!r} in {lines[0]!r}")
        # The inputs are put back for the next row; the guarded files must not have moved.
        if os.path.exists(third) and not os.path.isfile(third):
            os.remove(third)
        if not os.path.exists(third):
            with open(third, "wb") as f:
                f.write(third_bytes)
        if os.path.getsize(big) != size:
            big_input(big, 300)
        guard.check(what)


# Not under ThreadSanitizer: too slow there with its big input.
@case(stages=("asan",), big_input=True)
def two_jobs_one_output(tmp):
    """Two merges to the same output at once: each puts a whole file in place, the last to
    finish wins; never a mix."""
    big = os.path.join(tmp, "big.mp3")
    big_input(big, 60)
    a, b = encode_pair(tmp)
    out = os.path.join(tmp, "out.mp3")
    expected = {}
    for name, inputs in (("long", [a, big]), ("short", [a, b])):
        path = os.path.join(tmp, name + ".mp3")
        expect(run("merge", "-o", path, "--force", "--id3v2", "--title", name, *inputs), 0, name)
        expected[name] = read(path)
    outcomes = set()
    for _ in range(3):
        first = start("merge", "-o", out, "--force", "--id3v2", "--title", "long", a, big)
        # The second starts while the first copies (its temporary file is there), or once it
        # has ended on a machine too fast to catch it.
        wait_for(lambda: temporary_files(tmp), first)
        second = start("merge", "-o", out, "--force", "--id3v2", "--title", "short", a, b)
        second.communicate(timeout=WAIT)
        first.communicate(timeout=WAIT)
        equal((first.returncode, second.returncode), (0, 0), "both merges succeed")
        data = read(out)
        which = [name for name, content in expected.items() if content == data]
        check(which, f"the output is one whole join ({len(data)} bytes)")
        outcomes.add(which[0])
        equal(temporary_files(tmp), [], "no temporary file left")
    print(f"two_jobs_one_output: the output was the {' or the '.join(sorted(outcomes))} join")


@case
def name_clashes(tmp):
    """The output, its CUE sheet and the inputs must be different files, whatever their names say:
    a clash is refused before anything is written, naming the file."""
    a, b = encode_pair(tmp, 1.0)
    sub = os.path.join(tmp, "sub")
    os.mkdir(sub)
    os.link(a, os.path.join(tmp, "hard.mp3"))
    os.symlink(a, os.path.join(tmp, "link.mp3"))
    os.link(b, os.path.join(tmp, "linked.cue"))
    x_cue = os.path.join(tmp, "X.cue")
    rows = [
        # (what, output, extra options, words in the message)
        ("output named like its CUE sheet", x_cue, ["--cue", "filenames"],
         [x_cue, "both the output and its CUE sheet"]),
        ("output is an input by another spelling", os.path.join(sub, "..", "a.mp3"), [],
         ["is one of the files to merge", a]),
        ("output is a hard link of an input", os.path.join(tmp, "hard.mp3"), [],
         ["hard.mp3", "is one of the files to merge", a]),
        ("output is a link to an input", os.path.join(tmp, "link.mp3"), [],
         ["link.mp3", "is one of the files to merge"]),
        ("CUE sheet is a hard link of an input", os.path.join(tmp, "linked.mp3"),
         ["--cue", "filenames"], ["linked.cue", "is one of the files to merge", b]),
    ]
    contents = {}
    for name in os.listdir(tmp):
        path = os.path.join(tmp, name)
        if os.path.isfile(path):
            contents[name] = read(path)
    listing = sorted(os.listdir(tmp))
    for what, out, extra, words in rows:
        for existing in (False, True):
            # The same refusal whether the clashing name exists (X.cue) or not.
            if existing and not os.path.exists(out):
                with open(out, "wb") as f:
                    f.write(b"old")
                contents[os.path.basename(out)] = b"old"
                listing = sorted(os.listdir(tmp))
            result = run("merge", "-o", out, "--force", *extra, a, b)
            expect(result, 1, what)
            one_line_naming(result, *words)
            equal(sorted(os.listdir(tmp)), listing, f"{what}: files in the folder")
            for name, data in contents.items():
                check(read(os.path.join(tmp, name)) == data, f"{what}: {name} changed")


def stop_while_copying(process, folder, known, limit):
    """Stops `process` (SIGSTOP) once its temporary output in `folder` (a file not in `known`) has
    grown, and returns True when it then holds fewer than `limit` bytes: the copy is still on its
    way there and stays stopped. Returns False, with the process let go, when that moment has
    passed or the process ended first."""
    def sizes():
        found = []
        for name in os.listdir(folder):
            if name not in known:
                try:
                    found.append(os.path.getsize(os.path.join(folder, name)))
                except FileNotFoundError:
                    pass
        return found

    while not any(size > 0 for size in sizes()):
        if process.poll() is not None:
            return False
    os.kill(process.pid, signal.SIGSTOP)
    os.waitpid(process.pid, os.WUNTRACED)
    found = sizes()
    if found and max(found) < limit:
        return True
    os.kill(process.pid, signal.SIGCONT)
    return False


def retagged(source, target, title):
    """`source` with a new ID3v2 tag about 7 KB longer than before, written to `target`."""
    from mutagen.id3 import ID3, TIT2, TXXX
    shutil.copy(source, target)
    tag = ID3()
    tag.add(TIT2(encoding=3, text=title))
    tag.add(TXXX(encoding=3, desc="notes", text="n" * 7000))
    tag.save(target, v2_version=3, v1=0, padding=lambda info: 0)


@case(big_input=True)
def input_changed_before_its_copy(tmp):
    """An input re-tagged by rename while the inputs before it are copied is analysed again before
    its copy: the output is byte for byte what a merge of the new file gives, and a line names
    it."""
    big = os.path.join(tmp, "big.mp3")
    size = big_input(big, 40)
    b = os.path.join(tmp, "b.mp3")
    raw_b = encode(b, seconds=1.0, freq=660)
    add_id3v2(b, "old title", "Artist")
    old_b = read(b)
    new_b = os.path.join(tmp, "b.new")
    retagged(b, new_b, "new title")
    new_bytes = read(new_b)
    folder = os.path.join(tmp, "out")
    fresh = os.path.join(tmp, "fresh")
    os.mkdir(folder)
    os.mkdir(fresh)
    out = os.path.join(folder, "out.mp3")
    for what, options in (("joined as they are", PLAIN), ("header frame, tags, CUE", FULL)):
        with open(b, "wb") as f:
            f.write(old_b)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        caught = False
        for _ in range(3):
            process = start("merge", "-o", out, "--force", *options, big, b)
            caught = stop_while_copying(process, folder, set(), size // 2)
            if caught:
                os.replace(new_b, b)  # as a tag editor saves: a new file renamed over the old
                shutil.copy(b, new_b)
                os.kill(process.pid, signal.SIGCONT)
            _, err = process.communicate(timeout=120)
            if caught:
                break
            check(process.returncode == 0, f"{what}: a merge left alone: {err!r}")
        if not caught:
            raise Skip(f"{what}: the copy of the first input could not be caught")
        err = err.decode()
        equal(process.returncode, 0, f"{what}: exit status; stderr {err!r}")
        lines = err.strip().splitlines()
        equal(len(lines), 1, f"{what}: one line: {lines}")
        check(b in lines[0] and "changed since it was analysed" in lines[0], lines[0])
        equal(read(b), new_bytes, "the input is the new file")
        if options is PLAIN:
            check(read(out) == read(big) + raw_b, f"{what}: the big input and the new b's audio")
        else:
            result = run("merge", "-o", os.path.join(fresh, "out.mp3"), *options, big, b)
            expect(result, 0, f"{what}: the merge of the new file")
            for name in ("out.mp3", "out.cue"):
                check(read(os.path.join(folder, name)) == read(os.path.join(fresh, name)),
                      f"{what}: {name} is what a merge of the new file gives")


@case(big_input=True)
def input_rewritten_during_its_copy(tmp):
    """An input written while it is being copied fails the merge, naming it; the old output and
    CUE sheet stay as they were."""
    big = os.path.join(tmp, "big.mp3")
    size = big_input(big, 40)
    # Well in the past, so that a write now shows in the modification time at any clock
    # resolution.
    os.utime(big, (time.time() - 3600, time.time() - 3600))
    small = os.path.join(tmp, "small.mp3")
    encode(small)
    guard = Guarded(tmp)
    known = set(os.listdir(tmp))
    for _ in range(3):
        process = start("merge", "-o", guard.out, *FULL, big, small)
        caught = stop_while_copying(process, tmp, known, size // 2)
        if caught:
            with open(big, "r+b") as f:  # the same size, other bytes near the end
                f.seek(size - 5000)
                f.write(b"\xff\xfb" * 1000)
            os.kill(process.pid, signal.SIGCONT)
        _, err = process.communicate(timeout=120)
        if caught:
            break
        guard = Guarded(tmp)  # a merge left alone replaced them
    else:
        raise Skip("the copy could not be caught")
    equal(process.returncode, 1, f"exit status; stderr {err!r}")
    one_line_naming(Run(subprocess.CompletedProcess([], 1, b"", err)), big,
                    "changed while it was copied")
    guard.check("input rewritten during its copy")


def open_pty():
    """A pseudo-terminal's two ends; the case is skipped where the system offers none."""
    try:
        return pty.openpty()
    except OSError as e:
        raise Skip(f"no pseudo-terminal: {e}")


class Terminal:
    """A pseudo-terminal for the program's stdin and stderr, read by a thread of its own so
    that the program never blocks on a full terminal buffer."""

    def __init__(self):
        import threading
        self.master, self.slave = open_pty()
        self.seen = b""
        self.thread = threading.Thread(target=self._drain, daemon=True)

    def start(self, *args):
        process = subprocess.Popen([CLI, *args], stdin=self.slave, stdout=subprocess.PIPE,
                                   stderr=self.slave)
        os.close(self.slave)
        self.thread.start()
        return process

    def _drain(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.seen += chunk

    def close(self):
        self.thread.join(timeout=WAIT)
        os.close(self.master)
        return self.seen.decode("utf-8", "replace")


@case(big_input=True)
def interrupt(tmp):
    """SIGINT (Ctrl-C) on a terminal stops the merge as the progress dialog's Abort does: no
    output and no CUE sheet appear."""
    big = os.path.join(tmp, "big.mp3")
    big_input(big, 300)
    small = os.path.join(tmp, "small.mp3")
    encode(small)
    out = os.path.join(tmp, "out.mp3")
    terminal = Terminal()
    process = terminal.start("merge", "-o", out, "--cue", "filenames", small, big)
    if not wait_for(lambda: temporary_files(tmp), process):
        process.communicate()
        raise Skip("the merge ended before the signal could be sent")
    while b"% [" not in terminal.seen and process.poll() is None:
        time.sleep(0.0002)  # signal once the bar is up
    process.send_signal(signal.SIGINT)
    process.communicate(timeout=WAIT)
    err = terminal.close().encode()
    check(b"% [" in err, f"the progress bar was drawn: {err!r}")
    if process.returncode == 0:
        raise Skip("the copy finished before the signal arrived")
    equal(process.returncode, 130, f"exit status; stderr {err!r}")
    check(b"interrupted" in err, err)
    equal(sorted(os.listdir(tmp)), ["big.mp3", "small.mp3"], "nothing left behind")


def read_terminal(master, process, answers=()):
    """What the program writes to the terminal whose other end is `master`, until it closes it;
    each "[y/N]" question is answered with the next of `answers`. Waits for the program's end and
    closes `master`."""
    seen = b""
    pending = list(answers)
    while select.select([master], [], [], WAIT)[0]:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if pending and seen.rstrip().endswith(b"[y/N]"):
            os.write(master, pending.pop(0) + b"\n")
    process.wait(timeout=WAIT)
    os.close(master)
    return seen


def on_terminal(answers, *args):
    """Runs the program with stdin and stderr on a terminal, typing `answers` to its questions;
    returns its exit status and what the terminal showed."""
    master, slave = open_pty()
    process = subprocess.Popen([CLI, *args], stdin=slave, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = read_terminal(master, process, answers)
    return process.returncode, seen.decode("utf-8", "replace")


@case
def terminal(tmp):
    """On a terminal: the overwrite and format questions, and the progress bar."""
    a, b = encode_pair(tmp, 3.0)
    other = os.path.join(tmp, "other.mp3")
    encode(other, seconds=1.0, rate=48000)
    out = os.path.join(tmp, "out.mp3")
    with open(out, "wb") as f:
        f.write(b"old")

    code, seen = on_terminal([b"n"], "merge", "-o", out, a, b)
    equal(code, 1, f"answered no: {seen!r}")
    check(f"Overwrite {out}? [y/N]" in seen, seen)
    equal(read(out), b"old", "not overwritten")

    code, seen = on_terminal([b"y", b"n"], "merge", "-o", out, a, other)
    equal(code, 1, f"overwrite yes, continue no: {seen!r}")
    check("MP3s have different Samplingrates." in seen and "Continue? [y/N]" in seen, seen)
    equal(read(out), b"old", "not overwritten after the format question")

    code, seen = on_terminal([b"yes"], "merge", "-o", out, *PLAIN, a, b)
    equal(code, 0, f"answered yes: {seen!r}")
    equal(read(out), read(a) + read(b), "overwritten")
    check("100% [" in seen and "MB/s" in seen, f"progress bar: {seen!r}")

    code, seen = on_terminal([], "merge", "-o", out, "--force", "--quiet", a, b)
    equal(code, 0, "--quiet")
    equal(seen, "", "no progress with --quiet")


@case
def cue_track_limit(tmp):
    """More than 99 inputs with a CUE sheet: a warning, then a refusal unless --force (or a yes
    on a terminal); 99 inputs merge without a word."""
    model = os.path.join(tmp, "model.mp3")
    encode(model, seconds=0.2)
    names = []
    for i in range(100):
        names.append(os.path.join(tmp, f"{i:03}.mp3"))
        shutil.copyfile(model, names[-1])
    out = os.path.join(tmp, "out.mp3")
    cue = os.path.join(tmp, "out.cue")
    warning = ("varnholt-cli: warning: CUE sheets hold at most 99 tracks; most players will "
               "refuse this sheet")

    result = run("merge", "-o", out, "--cue", "filenames", *names)
    expect(result, 1, "100 tracks without --force")
    lines = result.err.splitlines()
    equal(lines[0], warning, "the warning first")
    check("--force" in lines[-1] and "100 tracks" in lines[-1], result.err)
    check(not os.path.exists(out) and not os.path.exists(cue), "nothing written")

    code, seen = on_terminal([b"n"], "merge", "-o", out, "--cue", "filenames", *names)
    equal(code, 1, f"answered no: {seen!r}")
    check("most players will refuse this sheet" in seen and "Continue? [y/N]" in seen, seen)
    check(not os.path.exists(out) and not os.path.exists(cue), "nothing written after no")

    # Without a sheet or with 99 tracks there is nothing to warn of.
    result = run("merge", "-o", out, "--quiet", *PLAIN, *names)
    expect(result, 0, "100 inputs without a sheet")
    equal(result.err, "", "stderr without a sheet")
    os.remove(out)
    result = run("merge", "-o", out, "--quiet", "--cue", "filenames", *names[:99])
    expect(result, 0, "99 tracks")
    equal(result.err, "", "stderr for 99 tracks")
    equal(read(cue).count(b"TRACK "), 99, "tracks")

    result = run("merge", "-o", out, "--cue", "filenames", "--force", *names)
    expect(result, 0, "--force")
    equal(result.err.splitlines(), [warning], "the warning with --force")
    equal(read(cue).count(b"TRACK "), 100, "tracks with --force")
    result = run("merge", "-o", out, "--cue", "filenames", "--force", "--quiet", *names)
    expect(result, 0, "--force --quiet")
    equal(result.err, "", "no warning with --force --quiet")


@case
def stalled_terminal(tmp):
    """A terminal that takes no output (stopped, as by Ctrl-S) holds up only the progress bar:
    the merge puts its output in place all the same, and the program ends once the terminal
    takes output again."""
    a, b = encode_pair(tmp)
    out = os.path.join(tmp, "out.mp3")
    master, slave = open_pty()
    termios.tcflow(slave, termios.TCOOFF)
    process = subprocess.Popen([CLI, "merge", "-o", out, *PLAIN, a, b], stdin=slave,
                               stdout=subprocess.PIPE, stderr=slave)
    try:
        appeared = wait_for(lambda: os.path.exists(out), process)
        # The bar is drawn at the latest once the copy has ended, so the program cannot have
        # ended while the terminal took nothing.
        still_running = process.poll() is None
    finally:
        termios.tcflow(slave, termios.TCOON)
        os.close(slave)
    seen = read_terminal(master, process)
    check(appeared, f"the output appeared while the terminal was stopped: {seen!r}")
    check(still_running, "the program waited for the stopped terminal")
    equal(process.returncode, 0, f"exit status; terminal {seen!r}")
    equal(read(out), read(a) + read(b), "the output")
    check(b"100% [" in seen, f"the progress bar was drawn: {seen!r}")


# ---------------------------------------------------------------------------------------------
# Replacing the output and its CUE sheet: links, files that appear meanwhile, temporary files

ATTACKER = 65534  # the other user who plants links
THIRD = 65533     # a user for the case where the merge itself runs as ATTACKER's victim


def need_root():
    if os.geteuid() != 0:
        raise Skip("needs root to act as other users")


def as_user(uid, action):
    """Runs `action()` in a child process with the user and group ids `uid`."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
            action()
            code = 0
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, f"the action as user {uid}")


def plant_link(target, path, uid=ATTACKER):
    as_user(uid, lambda: os.symlink(target, path))


def stopped(process):
    with open(f"/proc/{process.pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


def hold_during_copy(process, folder, temps):
    """Waits until `temps` temporary files stand in `folder` (the job has settled its names and
    starts copying), then stops the process; False when it ended, or put its files in place,
    before it stopped."""
    if not wait_for(lambda: len(temporary_files(folder)) >= temps, process):
        return False
    process.send_signal(signal.SIGSTOP)
    while not stopped(process):
        if process.poll() is not None:
            return False
        time.sleep(0.0002)
    if len(temporary_files(folder)) < temps:
        process.send_signal(signal.SIGCONT)
        return False
    return True


def finish(process):
    process.send_signal(signal.SIGCONT)
    out, err = process.communicate(timeout=120)
    return process.returncode, err.decode("utf-8", "replace")


def last_line(err):
    lines = err.strip().splitlines()
    return lines[-1] if lines else ""


@case(big_input=True)
def replace_links(tmp):
    """Links at OUT and OUT.cue, planted by another user in a world-writable sticky folder before
    or during the copy: the file a link points to is never written unless the link is the running
    user's own; the link is replaced by name, or the merge refuses."""
    need_root()
    os.chmod(tmp, 0o755)
    big = os.path.join(tmp, "big.mp3")
    big_input(big, 60)
    small = os.path.join(tmp, "small.mp3")
    encode(small)
    for path in (big, small):
        os.chmod(path, 0o644)
    sticky = os.path.join(tmp, "sticky")
    os.mkdir(sticky)
    os.chmod(sticky, 0o1777)
    victim_folder = os.path.join(tmp, "victim")
    os.mkdir(victim_folder)
    os.chmod(victim_folder, 0o700)
    victim = os.path.join(victim_folder, "secret.txt")
    out = os.path.join(sticky, "out.mp3")
    cue = os.path.join(sticky, "out.cue")
    reference = os.path.join(tmp, "reference.mp3")
    expect(run("merge", "-o", reference, "--cue", "filenames", small, big), 0, "reference")
    joined = read(reference)
    sheet = read(os.path.join(tmp, "reference.cue")).replace(b"reference.mp3", b"out.mp3")

    rows = [
        # (what, --force, link name, planted "before" or "during", exit, words, OUT, OUT.cue)
        ("sheet link during the copy", False, cue, "during", 1,
         [cue, "appeared while merging", "the CUE sheet is kept as", "out (1).cue",
          "the merged output is in place"], joined, "link"),
        ("sheet link during the copy, --force", True, cue, "during", 0, [], joined, sheet),
        ("output link during the copy", False, out, "during", 1,
         [out, "appeared while merging", "the merged output is kept as", "out (1).mp3"],
         "link", None),
        ("output link before, --force", True, out, "before", 0, [], joined, sheet),
        ("sheet link before, --force", True, cue, "before", 0, [], joined, sheet),
    ]
    for what, force, name, when, code, words, want_out, want_cue in rows:
        for entry in os.listdir(sticky):
            os.remove(os.path.join(sticky, entry))
        with open(victim, "wb") as f:
            f.write(b"the victim's secret")
        os.chmod(victim, 0o600)
        args = ["merge", "-q", "-o", out, "--cue", "filenames"] + (["--force"] if force else [])
        if when == "before":
            plant_link(victim, name)
            code_seen, err = finish(start(*args, small, big))
        else:
            process = start(*args, small, big)
            if not hold_during_copy(process, sticky, 2):
                process.communicate()
                raise Skip(f"{what}: the merge ended before the copy could be caught")
            plant_link(victim, name)
            code_seen, err = finish(process)
        equal(code_seen, code, f"{what}: exit status; stderr {err!r}")
        for word in words:
            check(word in last_line(err), f"{what}: {word!r} in {err!r}")
        equal(read(victim), b"the victim's secret", f"{what}: the victim's file")
        equal(os.stat(victim).st_mode & 0o777, 0o600, f"{what}: the victim's file mode")
        for path, want in ((out, want_out), (cue, want_cue)):
            if want == "link":
                equal(os.readlink(path), victim, f"{what}: {path} is the planted link")
            elif want is not None:
                check(not os.path.islink(path), f"{what}: {path} replaced by name")
                check(read(path) == want, f"{what}: {path} holds the merge's file")
        kept = os.path.join(sticky, "out (1).mp3" if name == out else "out (1).cue")
        if code == 1:
            check(read(kept) == (joined if name == out else sheet), f"{what}: the kept file")
        equal(temporary_files(sticky), [], f"{what}: no temporary file left")

    # The running user's own link (root's here) is followed: the file it leads to gets the output.
    for entry in os.listdir(sticky):
        os.remove(os.path.join(sticky, entry))
    own = os.path.join(victim_folder, "own.mp3")
    with open(own, "wb") as f:
        f.write(b"old")
    os.symlink(own, out)
    result = run("merge", "-q", "-o", out, "--force", small, big)
    expect(result, 0, "own link")
    equal(os.readlink(out), own, "own link stays")
    check(read(own) == joined, "the file behind the own link holds the output")

    # Run as a user whose file another user's link leads to: the folder's sticky bit forbids
    # replacing that link, so the merge refuses, and the file stays as it was.
    program = unprivileged_program(tmp)
    if program is None:
        return
    home = os.path.join(tmp, "home")
    os.mkdir(home)
    os.chown(home, ATTACKER, ATTACKER)
    os.chmod(home, 0o700)
    mine = os.path.join(home, "mine.txt")
    as_user(ATTACKER, lambda: open(mine, "wb").write(b"my own file"))
    os.remove(out)
    plant_link(mine, out, uid=THIRD)
    result = run_unprivileged(program, "merge", "-q", "-o", out, "--force", small, big)
    expect(result, 1, "another user's link in a sticky folder, run as a user without rights")
    one_line_naming(result, out, "Operation not permitted")
    equal(read(mine), b"my own file", "the file the link leads to is untouched")
    equal(os.readlink(out), mine, "the link stays")
    equal(temporary_files(sticky), [], "no temporary file left")


@case
def replace_broken_links(tmp):
    """A dangling link or a loop at OUT: said so without --force; replaced by name with it."""
    a, b = encode_pair(tmp)
    out = os.path.join(tmp, "out.mp3")
    missing = os.path.join(tmp, "missing.mp3")
    loop = os.path.join(tmp, "loop.mp3")
    for make, text in ((lambda: os.symlink(missing, out), "a symbolic link to a missing file"),
                       (lambda: (os.symlink(loop, out), os.symlink(out, loop)),
                        "a symbolic link that loops")):
        make()
        result = run("merge", "-o", out, a, b)
        expect(result, 1, text)
        one_line_naming(result, out, text, "--force replaces the link")
        check(os.path.islink(out), f"{text}: the link stays")
        result = run("merge", "-o", out, "--force", *PLAIN, a, b)
        expect(result, 0, f"{text}, --force")
        check(not os.path.islink(out) and read(out) == read(a) + read(b),
              f"{text}: replaced by the output")
        check(not os.path.lexists(missing), f"{text}: nothing made where the link pointed")
        for path in (out, loop):
            if os.path.lexists(path):
                os.remove(path)


@case(big_input=True)
def replace_no_overwrite(tmp):
    """Without --force nothing that appears at OUT while the merge runs is replaced: the new
    output is kept beside it; of two merges to one new name only one puts its output there."""
    big = os.path.join(tmp, "big.mp3")
    big_input(big, 60)
    small = os.path.join(tmp, "small.mp3")
    encode(small)
    out = os.path.join(tmp, "out.mp3")
    kept = os.path.join(tmp, "out (1).mp3")
    expect(run("merge", "-o", out, small, big), 0, "reference")
    joined = read(out)
    os.remove(out)

    # A file written at OUT during the copy.
    process = start("merge", "-q", "-o", out, small, big)
    if not hold_during_copy(process, tmp, 1):
        process.communicate()
        raise Skip("the merge ended before the copy could be caught")
    with open(out, "wb") as f:
        f.write(b"USER DATA")
    code, err = finish(process)
    equal(code, 1, f"exit status; stderr {err!r}")
    line = last_line(err)
    for word in (out, "appeared while merging", "the merged output is kept as " + kept):
        check(word in line, f"{word!r} in {line!r}")
    equal(read(out), b"USER DATA", "the file that appeared is kept")
    check(read(kept) == joined, "the merged output is kept whole")
    equal(temporary_files(tmp), [], "no temporary file left")
    os.remove(out)
    os.remove(kept)

    # Two merges to one new name: the first is held while the second finishes.
    first = start("merge", "-q", "-o", out, "--cue", "filenames", small, big)
    if not hold_during_copy(first, tmp, 2):
        first.communicate()
        raise Skip("the first merge ended before the copy could be caught")
    second = run("merge", "-q", "-o", out, "--cue", "filenames", small, small)
    expect(second, 0, "the second merge")
    second_out = read(out)
    code, err = finish(first)
    equal(code, 1, f"the first merge fails; stderr {err!r}")
    check("appeared while merging" in last_line(err) and "no CUE sheet written" in last_line(err),
          err)
    equal(read(out), second_out, "the second merge's output stays")
    check(b'"small"' in read(os.path.join(tmp, "out.cue")) and
          b'"big"' not in read(os.path.join(tmp, "out.cue")), "the second merge's sheet stays")
    check(read(kept) == joined, "the first merge's output is kept beside it")
    equal(temporary_files(tmp), [], "no temporary file left")


@case
def replace_force_pairs(tmp):
    """Five --force merges to one output at once, twenty times: OUT and OUT.cue always come from
    the same merge."""
    a = os.path.join(tmp, "a.mp3")
    encode(a, seconds=1.0)
    out = os.path.join(tmp, "out.mp3")
    cue = os.path.join(tmp, "out.cue")
    jobs = []
    for i in range(5):
        other = os.path.join(tmp, f"track{i}.mp3")
        encode(other, seconds=1.0, freq=300 + 100 * i)
        args = ["merge", "-q", "-o", out, "--force", "--id3v2", "--title", f"job {i}", "--cue",
                "filenames", a, other]
        expect(run(*args), 0, f"job {i} alone")
        jobs.append((args, read(out), read(cue)))
    check(len({job[1] for job in jobs}) == 5 and len({job[2] for job in jobs}) == 5,
          "every job writes its own output and sheet")
    for trial in range(20):
        processes = [start(*args) for args, _, _ in jobs]
        for process in processes:
            process.communicate(timeout=120)
        equal([p.returncode for p in processes], [0] * 5, f"trial {trial}: every merge succeeds")
        data, sheet = read(out), read(cue)
        which = [i for i, job in enumerate(jobs) if job[1] == data]
        check(which, f"trial {trial}: the output is one job's ({len(data)} bytes)")
        check(jobs[which[0]][2] == sheet, f"trial {trial}: the sheet is job {which[0]}'s too")
        equal(temporary_files(tmp), [], f"trial {trial}: no temporary file left")


@case
def replace_long_names(tmp):
    """The temporary names are short: an output name of 255 bytes (the most a name may have)
    works, with its CUE sheet; one of 256 is refused by the system."""
    a, b = encode_pair(tmp)
    for length, code in ((255, 0), (256, 1)):
        out = os.path.join(tmp, "n" * (length - 4) + ".mp3")
        result = run("merge", "-o", out, "--cue", "filenames", *PLAIN, a, b)
        expect(result, code, f"a {length}-byte name")
        if code == 0:
            equal(read(out), read(a) + read(b), "the output under the long name")
            check(os.path.exists(out[:-4] + ".cue"), "the sheet under the long name")
        else:
            one_line_naming(result, "File name too long")
        equal(temporary_files(tmp), [], "no temporary file left")


@case
def replace_predicted_temp_names(tmp):
    """Names made for the next process ids, in the old pattern and in the new one, do not stop
    a merge, and none of them is touched."""
    a, b = encode_pair(tmp)
    out = os.path.join(tmp, "out.mp3")
    with open("/proc/sys/kernel/ns_last_pid") as f:
        last = int(f.read())
    planted = {}
    for pid in range(last + 1, last + 11):
        for n in range(100):
            planted[f"out.mp3.varnholt-{pid}-{n + 1}.tmp"] = b"old pattern"
            planted[f".varnholt-{pid}-{n:016x}.tmp"] = b"new pattern"
    for name, data in planted.items():
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)
    result = run("merge", "-o", out, "--cue", "filenames", *PLAIN, a, b)
    expect(result, 0, "merge beside 2000 planted names")
    equal(result.err, "", "nothing removed: the planted files are fresh")
    equal(read(out), read(a) + read(b), "the output")
    for name, data in planted.items():
        check(read(os.path.join(tmp, name)) == data, f"{name} untouched")
    equal(len(os.listdir(tmp)), len(planted) + 4, "nothing else left")


@case(big_input=True)
def replace_stale_temp_files(tmp):
    """The temporary files of a killed merge are removed by the next merge into the folder once
    they are over a minute old; others of the kind stay: fresh ones, those of a running process,
    another user's."""
    big = os.path.join(tmp, "big.mp3")
    big_input(big, 60)
    a, b = encode_pair(tmp)
    folder = os.path.join(tmp, "out")
    os.mkdir(folder)
    out = os.path.join(folder, "out.mp3")
    process = start("merge", "-q", "-o", out, "--cue", "filenames", a, big)
    if not hold_during_copy(process, folder, 2):
        process.communicate()
        raise Skip("the merge ended before the copy could be caught")
    process.kill()
    process.communicate()
    left = temporary_files(folder)
    equal(len(left), 2, "the killed merge left the output's and the sheet's temporary files")
    dead = process.pid
    old = time.time() - 120

    def make(name, age, uid=None):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(b"x")
        if uid is not None:
            os.chown(path, uid, uid)
        if age:
            os.utime(path, (old, old))
        return name

    for name in left:
        os.utime(os.path.join(folder, name), (old, old))
    stay = [make(f".varnholt-{dead}-00000000000000aa.tmp", False),
            make(f".varnholt-{os.getpid()}-00000000000000bb.tmp", True),
            make(".varnholt-x.tmp", True), make("notes.txt", True)]
    if os.geteuid() == 0:
        stay.append(make(f".varnholt-{dead}-00000000000000cc.tmp", True, uid=ATTACKER))

    result = run("merge", "-o", out, *PLAIN, a, b)
    expect(result, 0, "the next merge")
    one_line_naming(result, "removed 2 temporary files", *[os.path.join(folder, n) for n in left])
    equal(read(out), read(a) + read(b), "the output")
    equal(sorted(os.listdir(folder)), sorted(stay + ["out.mp3"]), "what stays in the folder")


@case(big_input=True)
def replace_folder_moved(tmp):
    """The output's folder renamed during the copy: the merge fails, saying so, and leaves no
    temporary file in the folder under its new name."""
    big = os.path.join(tmp, "big.mp3")
    big_input(big, 60)
    small = os.path.join(tmp, "small.mp3")
    encode(small)
    folder = os.path.join(tmp, "music")
    os.mkdir(folder)
    out = os.path.join(folder, "out.mp3")
    process = start("merge", "-q", "-o", out, "--cue", "filenames", small, big)
    if not hold_during_copy(process, folder, 2):
        process.communicate()
        raise Skip("the merge ended before the copy could be caught")
    moved = os.path.join(tmp, "moved")
    os.rename(folder, moved)
    code, err = finish(process)
    equal(code, 1, f"exit status; stderr {err!r}")
    one_line_naming(Run(subprocess.CompletedProcess([], code, b"", err.encode())), out,
                    "folder was moved or replaced while merging")
    equal(os.listdir(moved), [], "nothing left in the moved folder")
    check(not os.path.exists(folder), "no folder made again under the old name")


# ---------------------------------------------------------------------------------------------
# gapless seams


def decoded_samples(path, decoder="ffmpeg"):
    """The samples of `path` decoded as 16-bit mono, with the LAME tag's delay and padding left
    out (both decoders do that)."""
    command = (["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-"]
               if decoder == "ffmpeg" else ["mpg123", "-q", "-m", "-s", path])
    pcm = subprocess.run(command, check=True, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE).stdout
    samples = array.array("h")
    samples.frombytes(pcm)
    return samples


def quiet_stretches(samples, level, shortest):
    """(start, length) of each run of at least `shortest` samples below `level`."""
    stretches = []
    start = None
    for i, value in enumerate(samples):
        if -level < value < level:
            if start is None:
                start = i
        else:
            if start is not None and i - start >= shortest:
                stretches.append((start, i - start))
            start = None
    return stretches


def largest_step(samples, start, end):
    return max(abs(samples[i + 1] - samples[i]) for i in range(start, end - 1))


def tone_parts(tmp, channels, lame_args):
    """A continuous 440 Hz tone of 12 s (sox, 44.1 kHz), cut at three rising zero crossings
    that lie at no frame multiple into four parts, each encoded by lame on its own. Returns
    the tone's samples (mono), the cuts and the four MP3 files."""
    tone = os.path.join(tmp, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", str(channels), "-b", "16", tone,
                    "synth", "12", "sine", "440"], check=True)
    mono = os.path.join(tmp, "mono.raw")
    subprocess.run(["sox", tone, "-c", "1", "-t", "s16", mono], check=True)
    samples = array.array("h")
    with open(mono, "rb") as f:
        samples.frombytes(f.read())
    cuts = []
    for seconds in (2.93, 6.071, 9.517):
        at = int(seconds * 44100)
        while not samples[at - 1] < 0 <= samples[at]:
            at += 1
        cuts.append(at)
    parts = []
    for i, (start, end) in enumerate(zip([0, *cuts], [*cuts, len(samples)])):
        wav = os.path.join(tmp, f"part{i + 1}.wav")
        subprocess.run(["sox", tone, wav, "trim", f"{start}s", f"{end - start}s"], check=True)
        parts.append(os.path.join(tmp, f"part{i + 1}.mp3"))
        subprocess.run(["lame", "--quiet", *lame_args, wav, parts[-1]], check=True)
    return samples, cuts, parts


@case
def gapless_tone(tmp):
    """A tone cut into four parts at zero crossings, each part encoded on its own: joined with
    --gapless it decodes to the tone's length within 1 ms, with no near-silence and no step
    larger than 1.5 times the tone's own; joined without, the seam report's gaps are the
    silences the decoded output holds at the seams, within one frame."""
    if shutil.which("sox") is None:
        raise Skip("sox is not installed")
    rate = 44100
    for channels, lame_args in ((1, []), (2, ["-V", "2"])):
        what = f"{channels} channel(s), lame {' '.join(lame_args) or 'defaults'}"
        tone, cuts, parts = tone_parts(tmp, channels, lame_args)
        level = max(abs(v) for v in tone) * 0.02
        tone_step = largest_step(tone, 0, len(tone))

        out = os.path.join(tmp, "plain.mp3")
        result = run("merge", "-o", out, "--force", "--dry-run", "--json", *parts)
        expect(result, 0, f"{what}: dry run")
        seams = json.loads(result.out)["Seams"]
        equal([("Gapless" in seam) for seam in seams], [False] * 3, f"{what}: not asked")
        expect(run("merge", "-o", out, "--force", "--quiet", *parts), 0, f"{what}: merge")
        samples = decoded_samples(out)
        silences = quiet_stretches(samples, level, rate // 1000)
        equal(len(silences), 3, f"{what}: silent stretches without --gapless {silences}")
        for seam, (start, length), cut in zip(seams, silences, cuts):
            check(abs(length - seam["GapMs"] * rate / 1000) <= 1152,
                  f"{what}: {length} silent samples at a seam of {seam['GapMs']} ms")
            check(abs(start - cut) <= rate, f"{what}: the silence at {start}, the cut at {cut}")

        out = os.path.join(tmp, "joined.mp3")
        result = run("merge", "-o", out, "--force", "--gapless", "--dry-run", "--json", *parts)
        expect(result, 0, f"{what}: gapless dry run")
        equal([(seam["Gapless"], seam["GapMs"]) for seam in json.loads(result.out)["Seams"]],
              [(True, 0)] * 3, f"{what}: gapless seams planned")
        expect(run("merge", "-o", out, "--force", "--quiet", "--gapless", "--cue", "filenames",
                   *parts), 0, f"{what}: gapless merge")
        # The CUE sheet's tracks start where the parts meet, within a frame.
        with open(os.path.join(tmp, "joined.cue"), encoding="utf-8") as f:
            starts = [int(m) * 60 + int(s) + int(ff) / 75 for m, s, ff in
                      re.findall(r"INDEX 01 (\d+):(\d+):(\d+)", f.read())]
        equal(len(starts), 4, f"{what}: CUE tracks")
        for start, cut in zip(starts[1:], cuts):
            check(abs(start * rate - cut) <= 1152 + rate / 75,
                  f"{what}: a track starts at {start} s, its part at {cut / rate} s")
        for decoder in ("ffmpeg", "mpg123"):
            samples = decoded_samples(out, decoder)
            check(abs(len(samples) - len(tone)) <= rate // 1000,
                  f"{what}, {decoder}: {len(samples)} samples, the tone has {len(tone)}")
            equal(quiet_stretches(samples, level, rate // 1000), [],
                  f"{what}, {decoder}: near-silence in the gapless output")
            for cut in cuts:
                step = largest_step(samples, cut - rate, cut + rate)
                check(step <= 1.5 * tone_step,
                      f"{what}, {decoder}: a step of {step} near {cut}, the tone's {tone_step}")


@case
def gapless_seams_left_alone(tmp):
    """Seams that --gapless cannot make gapless are joined as they are, and the dry run says
    why; --gapless with --no-vbr-fix is refused."""
    no_tag = []
    for name in ("a.mp3", "b.mp3"):
        wav = subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=3",
             "-ar", "44100", "-f", "wav", "-"], check=True, stdout=subprocess.PIPE).stdout
        no_tag.append(os.path.join(tmp, name))
        subprocess.run(["lame", "--quiet", "-t", "-", no_tag[-1]], input=wav, check=True)
    tagged = os.path.join(tmp, "tagged.mp3")
    encode(tagged, seconds=3.0, channels=1)
    short = os.path.join(tmp, "short.mp3")
    encode(short, seconds=0.2, channels=1)
    mp2 = [os.path.join(tmp, "a.mp2"), os.path.join(tmp, "b.mp2")]
    for name in mp2:
        encode(name, seconds=3.0, codec="mp2")
    out = os.path.join(tmp, "out.mp3")
    for inputs, note in ((no_tag, "no LAME tag on both sides"),
                         ([no_tag[0], tagged], "no LAME tag on both sides"),
                         (mp2, "not Layer III"),
                         ([tagged, short], "an input is too short")):
        result = run("merge", "-o", out, "--force", "--gapless", "--dry-run", "--json", *inputs)
        expect(result, 0, f"{note}: dry run")
        seam = json.loads(result.out)["Seams"][0]
        equal((seam["Gapless"], seam["GaplessNote"]), (False, note), f"{note}: the seam")
        result = run("merge", "-o", out, "--force", "--gapless", "--dry-run", *inputs)
        check(f"not gapless: {note}" in result.out, f"{note}: the plan's text\n{result.out}")
        expect(run("merge", "-o", out, "--force", "--quiet", "--gapless", *inputs), 0,
               f"{note}: merge")
        plain = os.path.join(tmp, "plain.mp3")
        expect(run("merge", "-o", plain, "--force", "--quiet", *inputs), 0, f"{note}: plain")
        with open(out, "rb") as f, open(plain, "rb") as g:
            check(f.read() == g.read(), f"{note}: the seam is joined as it is")
    result = run("merge", "-o", out, "--force", "--gapless", "--no-vbr-fix", *no_tag)
    expect(result, 2, "--gapless with --no-vbr-fix")
    check("--gapless" in result.err and "--no-vbr-fix" in result.err, repr(result))


# ---------------------------------------------------------------------------------------------


def main():
    global CLI
    if sys.argv[1:] == ["--list"]:
        for name, (_, labels) in CASES.items():
            print(" ".join([name, *labels]))
        return 0
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    CLI = os.path.abspath(sys.argv[1])
    for tool in ("ffmpeg", "lame"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            return SKIP
    status = 0
    for name in sys.argv[2:]:
        tmp = tempfile.mkdtemp(prefix=f"varnholt-cli-{name}-")
        try:
            CASES[name][0](tmp)
            print(f"PASS {name}")
        except Skip as e:
            print(f"SKIP {name}: {e}")
            status = status or SKIP
        except AssertionError as e:
            print(f"FAIL {name}: {e}")
            status = 1
        finally:
            os.chmod(tmp, 0o700)
            shutil.rmtree(tmp, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
