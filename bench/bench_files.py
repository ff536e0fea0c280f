"""Shared by the benchmark scripts: short sine encodes and folders of tagged copies of them."""

import os
import subprocess


def encode(folder, name, seconds, rate, channels, args, codec="lame"):
    """A short sine encode `name` in `folder`: lame with `args` for MP3 (with its Info/Xing
    frame), ffmpeg with `args` otherwise. Returns the file's bytes."""
    path = os.path.join(folder, name)
    wav = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          f"sine=f=440:d={seconds}", "-ar", str(rate), "-ac", str(channels),
                          "-f", "wav", "-"], check=True, stdout=subprocess.PIPE).stdout
    if codec == "lame":
        subprocess.run(["lame", "--quiet", *args, "-", path], input=wav, check=True)
    else:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "wav", "-i", "-", *args, path],
                       input=wav, check=True)
    with open(path, "rb") as f:
        return f.read()


# The encodes the benchmarks copy, one of every kind the analyser meets (CBR with an Info frame,
# VBR with a Xing header, MPEG 2 mono, MPEG 2.5, Layer II): name, sample rate, channels and the
# encoder's arguments.
ENCODES = {
    "cbr": ("cbr.mp3", 44100, 2, ["-b", "128"]),
    "vbr": ("vbr.mp3", 44100, 2, ["-V", "5"]),
    "mpeg2": ("mpeg2.mp3", 22050, 1, ["-b", "32"]),
    "mpeg25": ("mpeg25.mp3", 8000, 1, ["-b", "16"]),
    "layer2": ("layer2.mp2", 48000, 2, ["-c:a", "mp2", "-b:a", "192k", "-f", "mp2"]),
}


def make_sources(folder, kinds):
    """The ENCODES of `kinds`, four seconds each, made in `folder` (Layer II by ffmpeg, the rest
    by lame), in that order as (extension, bytes) pairs."""
    made = []
    for kind in kinds:
        name, rate, channels, args = ENCODES[kind]
        codec = "ffmpeg" if name.endswith(".mp2") else "lame"
        made.append((os.path.splitext(name)[1],
                     encode(folder, name, 4, rate, channels, args, codec=codec)))
    return made


def copies(folder, count, sources, tag):
    """`count` files track00000.ext, ... in a new folder `files` in `folder`, taking the
    (ext, bytes) `sources` in turn; tag(path, i) then tags the i-th. Returns their paths."""
    files_folder = os.path.join(folder, "files")
    os.mkdir(files_folder)
    files = []
    for i in range(count):
        ext, data = sources[i % len(sources)]
        path = os.path.join(files_folder, f"track{i:05d}{ext}")
        with open(path, "wb") as f:
            f.write(data)
        tag(path, i)
        files.append(path)
    return files


def write_list(folder, files):
    """The paths one a line in list.txt in `folder`, every file read once so that the page cache
    is warm for every tool alike. Returns the list's path."""
    path = os.path.join(folder, "list.txt")
    with open(path, "w") as f:
        f.write("\n".join(files) + "\n")
    for name in files:
        with open(name, "rb") as f:
            f.read()
    return path
