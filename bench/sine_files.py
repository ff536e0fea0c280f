"""Short sine tones encoded the way the benchmarks' inputs are: lame for MP3 (with its Info/Xing
frame), ffmpeg for MP2. Imported by the Python parts of bench/*.sh."""
import os
import subprocess


def encode(folder, name, seconds, rate, channels, args, codec="lame"):
    """Encodes a 440 Hz tone of `seconds` into folder/name; returns the file's bytes."""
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
