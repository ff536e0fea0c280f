#!/usr/bin/env python3
"""Loudness matching of varnholt-cli on files made here (sox noise, encoded by lame or twolame).

Each part of the output is measured again with ffmpeg's ebur128 filter over its chapter's range,
the first part's decoded samples are compared with its input's, the ReplayGain tags are read
back by mp3gain and against loudgain's own measure, and the LAME tag's gain is compared with them.

Usage: loudness_test.py PATH-TO-varnholt-cli CASE   (exit 0 pass, 1 fail, 77 skipped)
"""

import array
import json
import math
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
CLI = ""
CASES = {}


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
            raise Skip(tool + " is missing")


def run(arguments, **kwargs):
    return subprocess.run(arguments, capture_output=True, text=True, check=False, **kwargs)


def ebur128(path, start=None, duration=None):
    """ffmpeg's integrated loudness (LUFS) and true peak (dBFS) of a file or a range of it."""
    arguments = ["ffmpeg", "-nostdin", "-hide_banner", "-i", path]
    if start is not None:
        arguments += ["-ss", "%.3f" % start, "-t", "%.3f" % duration]
    arguments += ["-af", "ebur128=peak=true", "-f", "null", "-"]
    summary = run(arguments).stderr.split("Summary:")[-1]
    lufs = float(re.search(r"I:\s+(-?[0-9.]+) LUFS", summary).group(1))
    peak = float(re.search(r"Peak:\s+(-?[0-9.]+) dBFS", summary).group(1))
    return lufs, peak


def noise(path, gain, seconds=6):
    """Pink noise from sox at `gain` dB, as a 16-bit WAV file."""
    result = run(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                  str(seconds), "pinknoise", "gain", "%.2f" % gain])
    check(result.returncode == 0, "sox failed: " + result.stderr)


def make_inputs(folder, levels, encode):
    """One input per loudness of `levels` (LUFS), each near it: sox's gain set from a first
    measure of the noise, then encoded by `encode(wav, out)`."""
    probe = folder + "/probe.wav"
    noise(probe, -20)
    base, _ = ebur128(probe)
    names = []
    for i, level in enumerate(levels):
        wav = "%s/in%d.wav" % (folder, i)
        noise(wav, -20 + level - base)
        out = "%s/in%d_%s.mp3" % (folder, i, str(level).replace("-", "m"))
        encode(wav, out)
        names.append(out)
    return names


def lame(wav, out):
    check(run(["lame", "--quiet", "-b", "192", wav, out]).returncode == 0, "lame failed")


def twolame(wav, out):
    check(run(["twolame", "--quiet", "-b", "192", wav, out]).returncode == 0, "twolame failed")


def chapters(path):
    """The chapters' (start, end) in seconds, by mutagen."""
    from mutagen.id3 import ID3
    tag = ID3(path)
    frames = sorted(tag.getall("CHAP"), key=lambda f: f.start_time)
    return [(f.start_time / 1000.0, f.end_time / 1000.0) for f in frames]


def txxx(path):
    from mutagen.id3 import ID3
    return {f.desc: f.text[0] for f in ID3(path).getall("TXXX")}


def decoded(path):
    """ffmpeg's decoded samples as 32-bit floats, interleaved."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-"],
                         capture_output=True, check=True).stdout
    samples = array.array("f")
    samples.frombytes(raw)
    return samples


def lame_gain(path):
    """The LAME extension's peak and radio gain (dB) of the output's header frame."""
    data = open(path, "rb").read()
    info = max(data.find(b"Info"), data.find(b"Xing"))
    lame_at = data.find(b"LAME", info, info + 200)
    check(info >= 0 and lame_at >= 0, "no LAME extension in the header frame")
    peak = int.from_bytes(data[lame_at + 11:lame_at + 15], "big") / 2.0 ** 23
    field = int.from_bytes(data[lame_at + 15:lame_at + 17], "big")
    check(field >> 13 == 1, "the radio gain field has name code %d" % (field >> 13))
    gain = (field & 511) / 10.0 * (-1 if field & 512 else 1)
    return peak, gain


def merge(names, output, *options):
    result = run([CLI, "merge", "-q", "--force", "--id3v2", "-o", output, *options, *names])
    check(result.returncode == 0, "merge failed: " + result.stderr)
    plan = run([CLI, "merge", "--dry-run", "--json", "-o", output + ".plan", *options, *names])
    check(plan.returncode == 0, "dry run failed: " + plan.stderr)
    return json.loads(plan.stdout)


def check_parts(output, plan, tolerance):
    level = plan["Loudness"]["LevelLUFS"]
    parts = chapters(output)
    check(len(parts) == len(plan["Inputs"]), "chapters: %r" % parts)
    for (start, end), planned in zip(parts, plan["Inputs"]):
        lufs, _ = ebur128(output, start, end - start)
        check(abs(lufs - level) <= tolerance,
              "part at %.2f s: %.2f LUFS, the level is %.2f (gain %.1f dB)"
              % (start, lufs, level, planned["GainDB"]))


def check_tags(output, plan):
    tags = txxx(output)
    gain = float(tags["REPLAYGAIN_TRACK_GAIN"].split()[0])
    peak = float(tags["REPLAYGAIN_TRACK_PEAK"])
    check(abs(gain - plan["Loudness"]["TrackGainDB"]) < 0.011, "TXXX gain %r" % tags)
    # mp3gain reads the ID3v2 tag's values back.
    if shutil.which("mp3gain"):
        read = run(["mp3gain", "-s", "i", "-s", "c", output]).stdout
        found = re.search(r'"Track" dB change: (-?[0-9.]+)', read)
        check(found and abs(float(found.group(1)) - gain) < 0.011, "mp3gain read: " + read)
    # loudgain's own measure of the whole output agrees with the gain computed from the parts.
    if shutil.which("loudgain"):
        measured = run(["loudgain", "-s", "s", output]).stdout
        found = re.search(r"Gain:\s+(-?[0-9.]+) dB", measured)
        check(found and abs(float(found.group(1)) - gain) < 0.5, "loudgain: " + measured)
    return gain, peak


@case
def match_layer3():
    """Three inputs at -30, -20 and -14 LUFS brought to one level; the first part's samples are
    its input's times 2^(n/4); the tags and the LAME tag agree."""
    need("sox", "lame", "ffmpeg")
    with tempfile.TemporaryDirectory() as folder:
        names = make_inputs(folder, [-30, -20, -14], lame)
        output = folder + "/out.mp3"
        plan = merge(names, output, "--loudness", "match")
        steps = [round(p["GainDB"] / (20 * math.log10(2 ** 0.25))) for p in plan["Inputs"]]
        check(steps[0] > 0 and steps[2] < 0, "steps %r" % steps)
        check_parts(output, plan, 0.75)

        before = decoded(names[0])
        after = decoded(output)
        count = len(before) - 2 * 1152 * 2  # the last frames meet the next part
        cross = sum(a * b for a, b in zip(before[:count], after[:count]))
        power_a = sum(a * a for a in before[:count])
        power_b = sum(b * b for b in after[:count])
        correlation = cross / math.sqrt(power_a * power_b)
        ratio = cross / power_a / 2 ** (steps[0] / 4)
        check(correlation >= 0.9999, "correlation %.6f" % correlation)
        check(abs(ratio - 1) <= 0.005, "ratio %.5f of 2^(%d/4)" % (ratio, steps[0]))

        gain, peak = check_tags(output, plan)
        lame_peak, lame_radio = lame_gain(output)
        check(abs(lame_radio - gain) <= 0.051, "LAME tag %.1f dB, TXXX %.2f dB" % (lame_radio, gain))
        check(abs(lame_peak - peak) <= 1e-5, "LAME peak %.6f, TXXX %.6f" % (lame_peak, peak))


@case
def match_gapless():
    """With gapless seams the frames encoded again at each seam take their part's gain too: no
    stretch of the output around a seam stands out from its part's level."""
    need("sox", "lame", "ffmpeg")
    with tempfile.TemporaryDirectory() as folder:
        names = make_inputs(folder, [-26, -16, -26], lame)
        output = folder + "/out.mp3"
        plan = merge(names, output, "--loudness", "match", "--gapless")
        check(all(seam.get("Gapless") for seam in plan["Seams"]), "seams %r" % plan["Seams"])
        samples = decoded(output)
        window = 2 * 44100 // 5  # 0.2 s of both channels

        def level(start):
            part = samples[start:start + window]
            return 10 * math.log10(sum(x * x for x in part) / len(part) + 1e-20)

        levels = [level(start) for start in range(0, len(samples) - window, window)]
        middle = sorted(levels)[len(levels) // 2]
        worst = max(levels, key=lambda value: abs(value - middle))
        check(abs(worst - middle) <= 2.5,
              "a 0.2 s stretch at %.1f dB against the usual %.1f dB" % (worst, middle))


@case
def clip_held_back():
    """Two inputs at -24 LUFS toward a target of -14: plain noise reaches it; the same noise with
    a short burst near full scale is held back so that its true peak stays under -1 dBTP."""
    need("sox", "lame", "ffmpeg")
    with tempfile.TemporaryDirectory() as folder:
        names = make_inputs(folder, [-24, -24], lame)
        burst = folder + "/burst.wav"
        check(run(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", burst, "synth", "0.02",
                   "whitenoise", "gain", "-n", "-7"]).returncode == 0, "sox failed")
        spiky = folder + "/spiky.wav"
        check(run(["sox", "-m", "-v", "1", folder + "/in1.wav", "-v", "1",
                   "|sox %s -p pad 3" % burst, spiky]).returncode == 0, "sox -m failed")
        lame(spiky, names[1])
        output = folder + "/out.mp3"
        plan = merge(names, output, "--loudness", "target", "--target", "-14")
        parts = chapters(output)
        plain, _ = ebur128(output, parts[0][0], parts[0][1] - parts[0][0])
        held, held_peak = ebur128(output, parts[1][0], parts[1][1] - parts[1][0])
        check(abs(plain + 14) <= 0.75, "the plain part: %.2f LUFS" % plain)
        check(held < -14 - 0.75, "the part with the burst was not held back: %.2f LUFS" % held)
        check(held_peak <= -1 + 0.3, "the part with the burst peaks at %.2f dBTP" % held_peak)
        wanted = -14 - plan["Inputs"][1]["LoudnessLUFS"]
        check(plan["Inputs"][1]["GainDB"] < wanted - 0.75, "planned %r" % plan["Inputs"][1])


@case
def match_layer2():
    """The same for Layer II inputs: steps of 2 dB, so each part within 1 LU of the level."""
    need("sox", "twolame", "ffmpeg")
    with tempfile.TemporaryDirectory() as folder:
        names = make_inputs(folder, [-30, -20, -14], twolame)
        output = folder + "/out.mp2"
        plan = merge(names, output, "--loudness", "match")
        check_parts(output, plan, 1.0)
        tags = txxx(output)
        check("REPLAYGAIN_TRACK_GAIN" in tags and "REPLAYGAIN_TRACK_PEAK" in tags, "tags %r" % tags)


def main(argv):
    global CLI
    if len(argv) == 2 and argv[1] == "--list":
        print("\n".join(CASES))
        return 0
    if len(argv) != 3 or argv[2] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    CLI = argv[1]
    try:
        CASES[argv[2]]()
    except Skip as reason:
        print("skipped: %s" % reason)
        return SKIP
    except AssertionError as failure:
        print("FAIL: %s" % failure)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
