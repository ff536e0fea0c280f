#!/usr/bin/env python3
"""Pauses between the joined files and silence trimmed at their ends, checked from outside:
inputs made with sox, lame and ffmpeg, outputs judged by ffmpeg's silencedetect, by
mpg123 (its decoded samples and -t), by mp3val and by mutagen (the chapters).

Usage: silence_test.py PATH-TO-varnholt-cli CASE...   (exit 0 pass, 1 fail, 77 skipped)
       silence_test.py --list       every case, one a line
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
CLI = ""
CASES = {}
RATE = 44100


class Skip(Exception):
    pass


def case(function):
    CASES[function.__name__] = function
    return function


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed")


def run(*args, check_status=True):
    result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True)
    if check_status and result.returncode != 0:
        raise AssertionError(f"{args[0]} {' '.join(args[1:4])}...: status {result.returncode}, "
                             f"{result.stderr.decode(errors='replace')}")
    return result


def merge(*args):
    return run(CLI, "merge", "-q", *args)


def tone_wav(path, seconds, freq, silence=0.0, noise_db=None):
    """A stereo tone of `seconds` with `silence` seconds of digital silence (or of white noise at
    `noise_db` dBFS) on both sides."""
    run("sox", "-R", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path + ".tone.wav", "synth",
        str(seconds), "sine", str(freq), "vol", "0.5")
    if silence == 0:
        os.rename(path + ".tone.wav", path)
        return path
    if noise_db is None:
        run("sox", "-R", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path + ".ends.wav", "trim", "0",
            str(silence))
    else:
        run("sox", "-R", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path + ".ends.wav", "synth",
            str(silence), "whitenoise", "vol", f"{noise_db}dB")
    run("sox", "-R", path + ".ends.wav", path + ".tone.wav", path + ".ends.wav", path)
    return path


def encode(tmp, name, seconds, freq, kind, **ends):
    wav = tone_wav(os.path.join(tmp, name + ".wav"), seconds, freq, **ends)
    if kind == "mp2":
        out = os.path.join(tmp, name + ".mp2")
        run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", "mp2", "-b:a", "192k",
            "-f", "mp2", out)
    else:
        out = os.path.join(tmp, name + ".mp3")
        run("lame", "--quiet", *(["-V", "4"] if kind == "vbr" else ["-b", "128"]), wav, out)
    return out


def decode(path):
    """mpg123's samples of the file, both channels interleaved as 16-bit numbers, without its
    gapless trimming: sample n stands at n / RATE seconds of the frames' play time."""
    pcm = run("mpg123", "-q", "--no-gapless", "-s", path).stdout
    return struct.unpack(f"<{len(pcm) // 2}h", pcm)


def silences(path, level_db=-60, least=0.5):
    """ffmpeg's silencedetect: (start, end) of each silence of at least `least` seconds."""
    err = run("ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-af",
              f"silencedetect=n={level_db}dB:d={least}", "-f", "null", "-").stderr.decode()
    starts = [float(x) for x in re.findall(r"silence_start: ([-\d.]+)", err)]
    ends = [float(x) for x in re.findall(r"silence_end: ([-\d.]+)", err)]
    return list(zip(starts, ends))


def clean_decode(path):
    err = run("mpg123", "-t", path).stderr.decode(errors="replace")
    for word in ("warning", "error", "Frankenstein", "Illegal", "big_values"):
        check(word.lower() not in err.lower(), f"mpg123 -t on {path}: {err}")
    # mp3val checks Layer III only (of Layer II frames it says just that they are not), and
    # an output without tags is no fault.
    out = run("mp3val", path, check_status=False).stdout.decode(errors="replace")
    problems = [line for line in out.splitlines() if line.startswith(("WARNING", "ERROR")) and
                "Non-layer-III frame" not in line and "No supported tags" not in line]
    check(not problems, f"mp3val on {path}: {problems}")


def cue_times(path):
    """Per track, its INDEX 00 (or None) and INDEX 01 times in seconds."""
    tracks = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words[:1] == ["TRACK"]:
                tracks.append({})
            elif words[:1] == ["INDEX"]:
                minutes, seconds, frames = (int(x) for x in words[2].split(":"))
                tracks[-1][words[1]] = minutes * 60 + seconds + frames / 75
    return [(t.get("00"), t["01"]) for t in tracks]


def chapter_starts(path):
    from mutagen.id3 import ID3
    tag = ID3(path)
    chapters = sorted(tag.getall("CHAP"), key=lambda c: c.start_time)
    return [c.start_time / 1000 for c in chapters]


HEADER_BITRATES = {
    (3, 1): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (3, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
}


def frames(data):
    """Bit rates (kbit/s) of the MPEG 1 Layer II/III frames from the first frame header on."""
    at = 0
    if data[:3] == b"ID3":
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        at = 10 + size
    rates = []
    while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] & 0xE0 == 0xE0:
        layer = 4 - ((data[at + 1] >> 1) & 3)
        version = (data[at + 1] >> 3) & 3
        rate = HEADER_BITRATES[(version, 4 - layer)][data[at + 2] >> 4]
        padding = (data[at + 2] >> 1) & 1
        rates.append(rate)
        at += 144 * rate * 1000 // RATE + padding
    return rates


def joined_with_gap(tmp, kind):
    """Three inputs of 3, 2 and 4 s joined with --gap 2, a CUE sheet and chapters: the pauses
    are where the CUE sheet and the chapters say, 2 s long within a frame, decode to zeros, and
    every decoder and checker takes the output."""
    need("sox", "ffmpeg", "mpg123", "mp3val", "lame")
    inputs = [encode(tmp, f"in{i}", seconds, 300 + 200 * i, kind)
              for i, seconds in enumerate((3, 2, 4))]
    out = os.path.join(tmp, "out.mp3" if kind != "mp2" else "out.mp2")
    plan = json.loads(merge("--gap", "2", "--dry-run", "--json", "-o", out, *inputs).stdout)
    pauses = [(s["PauseMs"], s["PauseFrames"]) for s in plan["Seams"]]
    check(len(pauses) == 2 and all(abs(ms - 2000) <= 26.2 for ms, _ in pauses),
          f"planned pauses {pauses}")
    merge("--gap", "2", "--cue", "filenames", "--id3v2", "-o", out, *inputs)
    clean_decode(out)

    frame_s = 1152 / RATE
    cue = cue_times(os.path.splitext(out)[0] + ".cue")
    chapters = chapter_starts(out)
    found = silences(out)
    check(len(found) == 2, f"two pauses heard, found {found}")
    check(len(cue) == 3 and cue[0][0] is None and len(chapters) == 3, f"{cue} {chapters}")
    samples = decode(out)
    for seam, (start, end) in enumerate(found, 1):
        index00, index01 = cue[seam]
        check(abs((end - start) - 2.0) <= frame_s, f"pause {seam} lasts {end - start:.3f} s")
        # The CUE sheet's 1/75 s and the chapters' milliseconds at the pause and at the audio.
        check(index00 is not None and abs(index00 - start) <= frame_s + 1 / 75,
              f"INDEX 00 {index00} vs the silence's start {start}")
        check(abs(index01 - end) <= frame_s + 1 / 75, f"INDEX 01 {index01} vs audio at {end}")
        check(abs(chapters[seam] - index01) <= 1 / 75 + 0.001,
              f"chapter {chapters[seam]} vs INDEX 01 {index01}")
        # The silent frames decode to zeros (two frames in from either edge, where the audio's
        # overlap and the decoder's delay reach in).
        first = int((index00 + 2 * frame_s) * RATE) * 2
        last = int((index01 - frame_s) * RATE) * 2
        check(last - first > RATE, "a second of pause to look at")
        loud = [i for i in range(first, last) if samples[i] != 0]
        check(not loud, f"pause {seam}: {len(loud)} samples not zero, first at {loud[:1]}")
    return out


@case
def gap_vbr(tmp):
    joined_with_gap(tmp, "vbr")


@case
def gap_mp2(tmp):
    joined_with_gap(tmp, "mp2")


def crc16(data, crc=0):
    """The CRC-16 of the LAME extension: polynomial 0x8005 bit-reversed, initial value 0."""
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


@case
def gap_cbr(tmp):
    """A constant bit rate join stays one: every frame, the pauses' too, at 128 kbit/s; its
    "Info" frame counts them all, and the LAME extension's CRC covers them."""
    out = joined_with_gap(tmp, "cbr")
    with open(out, "rb") as f:
        data = f.read()
    rates = frames(data)
    check(len(rates) > 400 and set(rates) == {128}, f"bit rates {sorted(set(rates))}")
    audio = data[10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]):]
    audio = audio[:len(audio) - 128] if audio[-128:-125] == b"TAG" else audio
    check(audio[36:40] == b"Info", "one bit rate: an Info header")
    count, size = struct.unpack(">II", audio[44:52])
    check(count == len(rates) - 1 and size == len(audio), f"Info counts {count}, {size}")
    first = 144 * 128000 // RATE + ((audio[2] >> 1) & 1)
    lame = 36 + 120
    check(struct.unpack(">H", audio[lame + 32:lame + 34])[0] == crc16(audio[first:]),
          "the LAME extension's music CRC")


@case
def trim_silence(tmp):
    """Two inputs with 3 s of digital silence at both ends and one with -70 dBFS noise there:
    --trim-silence leaves out all of it but the frames the first sounding frame's reservoir lies
    in (silenced by the mend) and at most one frame more; the frames in between are the input's
    byte for byte, and each tone keeps its whole length."""
    need("sox", "lame", "mpg123", "mp3val")
    inputs = [encode(tmp, "quiet1", 3, 440, "cbr", silence=3),
              encode(tmp, "quiet2", 3, 660, "cbr", silence=3),
              encode(tmp, "noisy", 3, 550, "cbr", silence=3, noise_db=-70)]
    out = os.path.join(tmp, "trimmed.mp3")
    plan = json.loads(merge("--trim-silence", "--dry-run", "--json", "-o", out, *inputs).stdout)
    result = merge("--trim-silence", "-o", out, *inputs)
    clean_decode(out)
    lines = result.stderr.decode().splitlines()
    check(len([line for line in lines if "of silence at the start" in line]) == 3,
          f"the end message names each trim: {lines}")

    frame_ms = 1152 * 1000 / RATE
    with open(out, "rb") as f:
        output = f.read()
    at = 0
    for entry, name in zip(plan["Inputs"], inputs):
        mended = [s["ReservoirMended"] for s in plan["Seams"] if s["Right"] == inputs.index(name)]
        mended = mended[0] if mended else 1
        start, end = entry["TrimmedStartMs"], entry["TrimmedEndMs"]
        check(3000 - (1 + mended) * frame_ms <= start <= 3000 + frame_ms,
              f"{name}: {start} ms trimmed at the start ({mended} mended)")
        check(3000 - frame_ms <= end <= 3000 + 2 * frame_ms, f"{name}: {end} ms at the end")
        with open(name, "rb") as f:
            data = f.read()
        # Behind the mended frames, the range is the input's own bytes, in order.
        kept = data[entry["AudioStart"]:entry["AudioEnd"]]
        skip = 0
        for _ in range(mended + 1):
            skip += 144 * 128000 // RATE + ((kept[skip + 2] >> 1) & 1)
        found = output.find(kept[skip:], at)
        check(found >= 0, f"{name}: its kept frames are in the output as they are")
        at = found + len(kept) - skip

    # Each tone plays whole, with little silence left between them.
    found = silences(out, level_db=-50, least=0.02)
    tones = [end2 - end1 for (_, end1), (end2, _) in zip(found, found[1:])]
    for start, end in found[1:-1]:
        check(end - start <= 0.2, f"silence left at a seam: {start:.3f} to {end:.3f}")
    check(len(tones) == 3 and all(abs(t - 3.0) <= 0.03 for t in tones), f"tones {tones}")

    # With pauses as well, the silence the trimmed ends still hold counts towards each of them.
    paused = os.path.join(tmp, "paused.mp3")
    merge("--trim-silence", "--gap", "2", "-o", paused, *inputs)
    clean_decode(paused)
    found = silences(paused)
    check(len(found) == 2 and all(abs(end - start - 2.0) <= frame_ms / 1000 for start, end in found),
          f"pauses heard: {found}")


def main():
    global CLI
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    CLI = os.path.abspath(sys.argv[1])
    status = 0
    for name in sys.argv[2:]:
        tmp = tempfile.mkdtemp(prefix=f"varnholt-silence-{name}-")
        try:
            CASES[name](tmp)
            print(f"PASS {name}")
        except Skip as e:
            print(f"SKIP {name}: {e}")
            status = status or SKIP
        except AssertionError as e:
            print(f"FAIL {name}: {e}")
            status = 1
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
