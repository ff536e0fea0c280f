#!/usr/bin/env python3
"""Makes the seed corpus of the fuzz harnesses in fuzz/corpus/<harness>/: short tones encoded
with lame and ffmpeg, tags written with mutagen, and hand-made tags, Lyrics3 blocks, Xing and
VBRI frames. Every seed is a few KB at most. Run it again only to renew the seeds, of all
harnesses or of those named (the others, and inputs added by hand, stay):
  python3 fuzz/make_corpus.py [harness ...]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from mutagen.id3 import (ID3, TIT2, TPE1, TALB, TRCK, TYER, TCON, COMM, TCOM, TENC, TCOP, TLAN,
                         WXXX, TDRC, TOPE, TIT1, TOAL)

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
ONLY = set(sys.argv[1:])


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tone(tmp, name, seconds, rate):
    path = os.path.join(tmp, name + ".wav")
    run("ffmpeg", "-y", "-hide_banner", "-f", "lavfi", "-i",
        f"sine=frequency=440:duration={seconds}:sample_rate={rate}", "-ac", "1", path)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v1(title=b"Title", artist=b"Artist", track=None, genre=12):
    comment = b"Comment"
    tag = b"TAG" + title.ljust(30, b"\0")[:30] + artist.ljust(30, b"\0")[:30]
    tag += b"Album".ljust(30, b"\0") + b"2001"
    if track is None:
        tag += comment.ljust(30, b"\0")
    else:
        tag += comment.ljust(28, b"\0")[:28] + b"\0" + bytes([track])
    return tag + bytes([genre])


def lyrics3v1(text=b"some lyrics"):
    return b"LYRICSBEGIN" + text + b"LYRICSEND"


def lyrics3v2(fields=b"IND00003110LYR00005hello"):
    body = b"LYRICSBEGIN" + fields
    return body + b"%06d" % len(body) + b"LYRICS200"


def frame_v23(frame_id, content, flags=b"\0\0"):
    return frame_id + struct.pack(">I", len(content)) + flags + content


def frame_v24(frame_id, content):
    return frame_id + synchsafe(len(content)) + b"\0\0" + content


def frame_v22(frame_id, content):
    return frame_id + struct.pack(">I", len(content))[1:] + content


def frame_v24_flagged(frame_id, content, flags):
    return frame_id + synchsafe(len(content)) + b"\0" + bytes([flags]) + content


def unsynchronise(data):
    return data.replace(b"\xff", b"\xff\0")


def reader_tags():
    """Tags as other taggers write them: extended headers, unsynchronisation, frame flags,
    comments with descriptions, value lists and numeric genres."""
    utf16_ff = b"\x01\xff\xfeT\0\xff\0"  # U+00FF is FF 00 in UTF-16LE
    v3_frames = (frame_v23(b"TIT2", utf16_ff) + frame_v23(b"APIC", b"\xff" * 40) +
                 frame_v23(b"COMM", b"\0engiTunNORM\0 0000021C") +
                 frame_v23(b"COMM", b"\0eng\0Comment") +
                 frame_v23(b"TALB", b"\x42\0Album", b"\0\x20") +
                 frame_v23(b"TPE1", b"\x80\0Artist", b"\0\x40") + frame_v23(b"TCON", b"\x0035"))
    v3_ext = b"\0\0\0\x0a\x80\0\0\0\0\0\xff\xff\xff\xff"
    v3_unsync = tag(3, unsynchronise(v3_ext + v3_frames), flags=0xC0, padding=12)
    v4_ext = b"\0\0\0\x0c\x01\x20\x05\x09\x38\x01\x27\x7e"
    v4_frames = (frame_v24_flagged(b"TIT2", synchsafe(7) + unsynchronise(utf16_ff), 0x03) +
                 frame_v24_flagged(b"TALB", b"\x42" + synchsafe(6) + b"\0Album", 0x41) +
                 frame_v24_flagged(b"TPE1", synchsafe(9) + b"\x78\x9c\x01\x02", 0x09) +
                 frame_v24_flagged(b"TCOM", b"\x80\0Composer", 0x04) +
                 frame_v24(b"TCON", b"\x0317\0(26)\0Pop\0") +
                 frame_v24(b"TPE2", b"\x01\xff\xfeA\0\0\0\xfe\xff\0B\0\0"))
    v4_ext_unsync = tag(4, v4_ext + v4_frames, flags=0xC0, padding=12)
    return {"v23_ext_unsync": v3_unsync, "v24_ext_flags_lists": v4_ext_unsync}


def tag(version, frames, flags=0, padding=0, footer=False):
    body = frames + b"\0" * padding
    header = b"ID3" + bytes([version, 0, flags | (0x10 if footer else 0)]) + synchsafe(len(body))
    out = header + body
    if footer:
        out += b"3DI" + header[3:]
    return out


def mutagen_tag(path, version, utf16):
    enc = 1 if utf16 else 0
    tags = ID3()
    title = "Tītle ♪" if utf16 else "Title"
    tags.add(TIT2(encoding=enc, text=title))
    tags.add(TPE1(encoding=enc, text="Artist"))
    tags.add(TALB(encoding=enc, text="Album"))
    tags.add(TRCK(encoding=0, text="3/12"))
    tags.add(TCON(encoding=0, text="(12)"))
    tags.add(COMM(encoding=enc, lang="eng", desc="d", text="Comment"))
    tags.add(TCOM(encoding=enc, text="Composer"))
    tags.add(TENC(encoding=0, text="Encoder"))
    tags.add(TCOP(encoding=0, text="2001 Someone"))
    tags.add(TLAN(encoding=0, text="eng"))
    tags.add(WXXX(encoding=enc, desc="home", url="http://example.org/"))
    if version == 4:
        tags.add(TDRC(encoding=3, text="2001-02-03"))
    else:
        tags.add(TYER(encoding=0, text="2001"))
    tags.add(TOPE(encoding=enc, text="Original"))
    tags.add(TIT1(encoding=enc, text="Group"))
    tags.add(TOAL(encoding=enc, text="Original album"))
    tags.save(path, v2_version=version, padding=lambda info: 16)


def picture_tags():
    """Tags with attached pictures: a JPEG and a PNG header as image data, version 2.2 to 2.4,
    unsynchronised, with frame flags and UTF-8 descriptions."""
    jpeg = (b"\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
            b"\xff\xc0\0\x11\x08\x01\xe0\x02\x80\x03\x01\x22\0\x02\x11\x01\x03\x11\x01"
            b"\xff\xda\0\x08\x01\x01\0\0\x3f\0\x12\xff\0\xff\xd9")
    png = (b"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x2c\0\0\0\xc8\x08\x02\0\0\0"
           b"\0\0\0\0\0\0\0\0IEND\0\0\0\0")

    def unsync(data):
        return data.replace(b"\xff", b"\xff\0")

    def frame_v24_flags(frame_id, content, flags):
        return frame_id + synchsafe(len(content)) + b"\0" + bytes([flags]) + content

    apic_jpeg = b"\0image/jpeg\0\x03Front\0" + jpeg
    apic_png = b"\x01image/png\0\x04\xff\xfeB\0\0\0" + png
    v23 = tag(3, frame_v23(b"TIT2", b"\0Title") + frame_v23(b"APIC", apic_jpeg) +
              frame_v23(b"APIC", b"\x07" + apic_png, b"\0\x20"), padding=16)
    v23_unsync = tag(3, unsync(frame_v23(b"APIC", apic_jpeg)), flags=0x80)
    v24 = tag(4, frame_v24(b"APIC", b"\x03image/png\0\x03Caf\xc3\xa9\0" + png) +
              frame_v24_flags(b"APIC", synchsafe(len(apic_jpeg)) + unsync(apic_jpeg), 0x03),
              padding=8)
    v22 = tag(2, frame_v22(b"PIC", b"\0JPG\x03\0" + jpeg) +
              frame_v22(b"PIC", b"\0PNG\0x\0" + png))
    return {"v23": v23, "v23_unsync": v23_unsync, "v24_flags_utf8": v24, "v22": v22,
            "jpeg": jpeg, "png": png}


def xing_frame(frames, nbytes):
    # MPEG 1 Layer III, 128 kbit/s, 44100 Hz, joint stereo: 417 bytes, Xing at offset 36.
    frame = bytearray(b"\xff\xfb\x90\x64" + b"\0" * 413)
    frame[36:40] = b"Xing"
    frame[40:44] = struct.pack(">I", 0x0F)
    frame[44:48] = struct.pack(">I", frames)
    frame[48:52] = struct.pack(">I", nbytes)
    frame[36 + 119] = 57
    frame[36 + 120:36 + 128] = b"LAME3.10"
    return bytes(frame)


def vbri_frame(frames, nbytes):
    frame = bytearray(b"\xff\xfb\x90\x64" + b"\0" * 413)
    frame[36:40] = b"VBRI"
    frame[40:42] = struct.pack(">H", 1)
    frame[44:46] = struct.pack(">H", 75)
    frame[46:50] = struct.pack(">I", nbytes)
    frame[50:54] = struct.pack(">I", frames)
    return bytes(frame)


def cbr_frames(count, header=b"\xff\xfb\x90\x64", length=417):
    return (header + b"\x55" * (length - 4)) * count


def provider_tail(*fields):
    """Bytes that FuzzedDataProvider gives back as these (value, byte count) fields, consumed in
    this order from the end of the input (the first byte it takes is the most significant)."""
    taken = []
    for value, count in fields:
        taken += [(value >> (8 * k)) & 0xFF for k in reversed(range(count))]
    return bytes(reversed(taken))


def header_frame_tail(frames=1000, nbytes=400000, vbr=True, split=50):
    toc = [(i * 256) // 100 for i in range(100)]
    return provider_tail((frames, 4), (nbytes, 8), (1 if vbr else 0, 1), (0x1234, 2), (1000, 2),
                         *[(t, 1) for t in toc], (split, 2), (1000, 8), (1 << 40, 8),
                         (0x0123456789AB, 8))


def walk_tail(inputs, cuts, largest_piece, seed=12345):
    return provider_tail((inputs - 1, 1), *[(c, 2) for c in cuts], (largest_piece, 2), (seed, 4))


def lame_extension(text, delay=576, padding=1000, music_length=0, music_crc=0):
    ext = bytearray(36)
    ext[0:len(text)] = text
    ext[9] = 0x24
    ext[21:24] = bytes([delay >> 4, ((delay & 0x0F) << 4) | (padding >> 8), padding & 0xFF])
    ext[28:32] = struct.pack(">I", music_length)
    ext[32:34] = struct.pack(">H", music_crc)
    return ext


def crc16(data, crc=0):
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def xing_with_lame(flags, lame_at, frame_header=b"\xff\xfb\x90\x64", length=417, xing_at=36):
    """A Xing frame with the given flags and a LAME extension (with a valid CRC) at lame_at."""
    frame = bytearray(frame_header + b"\0" * (length - 4))
    frame[xing_at:xing_at + 4] = b"Xing"
    frame[xing_at + 4:xing_at + 8] = struct.pack(">I", flags)
    frame[xing_at + 8:xing_at + 12] = struct.pack(">I", 500)
    frame[lame_at:lame_at + 36] = lame_extension(b"LAME3.100", music_length=500 * 417,
                                                 music_crc=0xBEEF)
    frame[lame_at + 34:lame_at + 36] = struct.pack(">H", crc16(frame[:lame_at + 34]))
    return bytes(frame)


def layer3_frames_from(data, first):
    """The bytes of a Layer III stream (no tags) from its frame number `first` on (the header
    frame counting as frame 0)."""
    rates = {3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
             2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
    sampling = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
    at = 0
    for _ in range(first):
        version = (data[at + 1] >> 3) & 3
        rate = rates[3 if version == 3 else 2][data[at + 2] >> 4] * 1000
        hz = sampling[version][(data[at + 2] >> 2) & 3]
        at += (144 if version == 3 else 72) * rate // hz + ((data[at + 2] >> 1) & 1)
    return data[at:]


def write(harness, name, data):
    if ONLY and harness not in ONLY:
        return
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    for folder in (ONLY or [""]):
        if os.path.isdir(os.path.join(CORPUS, folder)):
            shutil.rmtree(os.path.join(CORPUS, folder))
    tmp = tempfile.mkdtemp()
    try:
        # Encoded tones: MPEG 1 Layer III CBR, MPEG 2.5 VBR with a Xing header, MPEG 2 Layer II.
        cbr = os.path.join(tmp, "cbr.mp3")
        run("lame", "--silent", "-b", "32", "-m", "m", tone(tmp, "t32", 0.5, 32000), cbr)
        vbr = os.path.join(tmp, "vbr.mp3")
        run("lame", "--silent", "-V", "9", tone(tmp, "t8", 0.4, 8000), vbr)
        mp2 = os.path.join(tmp, "l2.mp2")
        run("ffmpeg", "-y", "-hide_banner", "-i", tone(tmp, "t16", 0.3, 16000), "-c:a", "mp2",
            "-b:a", "32k", mp2)
        cbr128 = os.path.join(tmp, "cbr128.mp3")
        run("lame", "--silent", "-b", "128", tone(tmp, "t44", 0.3, 44100), cbr128)
        vbr44 = os.path.join(tmp, "vbr44.mp3")
        run("lame", "--silent", "-V", "2", os.path.join(tmp, "t44.wav"), vbr44)
        audio = {"cbr": read(cbr), "vbr": read(vbr), "mp2": read(mp2), "cbr128": read(cbr128),
                 "vbr44": read(vbr44)}
        # Longer tones for the reservoir: VBR, CBR with CRC, MPEG 2 mono with CRC.
        for name, options in (("long_vbr", ["-V", "2"]), ("long_crc", ["-b", "128", "-p"]),
                              ("long_mpeg2", ["-b", "32", "-p", "--resample", "22.05"])):
            path = os.path.join(tmp, name + ".mp3")
            run("lame", "--silent", *options, tone(tmp, "t44long", 2, 44100), path)
            audio[name] = read(path)

        tagged = {}
        for version in (3, 4):
            for utf16 in (False, True):
                path = os.path.join(tmp, f"v{version}{'u' if utf16 else 'l'}.mp3")
                shutil.copy(cbr, path)
                mutagen_tag(path, version, utf16)
                tagged[f"v{version}{'_utf16' if utf16 else '_latin1'}"] = read(path)
        v22 = tag(2, frame_v22(b"TT2", b"\0Title") + frame_v22(b"TP1", b"\x01\xff\xfeA\0r\0") +
                  frame_v22(b"COM", b"\0engd\0Comment") + frame_v22(b"TCO", b"(17)Rock"),
                  padding=8)
        v24_footer = tag(4, frame_v24(b"TIT2", b"\x03T\xc3\xaetle") +
                         frame_v24(b"TPE1", b"\x02\0A\0r"), footer=True)
        v23_odd = tag(3, frame_v23(b"TIT2", b"\0Title", b"\0\x80") +
                      frame_v23(b"TALB", b"\x01\xfe\xff\0A\xd8\x3d\xde\x00") +
                      frame_v23(b"TRCK", b"\0+7/9") + frame_v23(b"TCON", b"\0(RX)(CR)"),
                      padding=20)

        # frame_search: blocks, then two bytes of last candidate and two of limit.
        tail = struct.pack("<HH", 1729, 2085)
        write("frame_search", "cbr", audio["cbr"][:1800] + tail)
        write("frame_search", "vbr_xing", audio["vbr"][:1200] + tail)
        write("frame_search", "mp2", audio["mp2"][:1200] + tail)
        write("frame_search", "xing_counts", xing_frame(1000, 400000) + cbr_frames(2) + tail)
        write("frame_search", "vbri", vbri_frame(1000, 400000) + cbr_frames(2) + tail)
        write("frame_search", "junk_then_frames", b"\xff\xfb" * 50 + cbr_frames(3) + tail)
        write("frame_search", "lame_tail", b"\0" * 40 + b"LAME3.100" + b"\0" * 40 + tail)
        write("frame_search", "gogo_tail", b"\0" * 40 + b"GOGO" + b"\0" * 40 + tail)

        # id3v1: 128-byte tags, and a file with one.
        write("id3v1", "v10", id3v1())
        write("id3v1", "v11", id3v1(track=7))
        write("id3v1", "latin1", id3v1(title="Çà et là".encode("latin-1"), genre=255))
        write("id3v1", "spaces", id3v1(title=b"x" + b" " * 29, artist=b" a "))
        write("id3v1", "file", audio["cbr"][:400] + id3v1(track=1))

        # id3v2_reader: tags and their first audio bytes.
        for name, data in tagged.items():
            size = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
            write("id3v2_reader", name, data[:size + 16])
        write("id3v2_reader", "v22", v22)
        write("id3v2_reader", "v24_footer", v24_footer)
        write("id3v2_reader", "v23_flags_surrogates", v23_odd)
        for name, data in reader_tags().items():
            write("id3v2_reader", name, data)

        # id3v2_pictures: tags with pictures, and bare images.
        for name, data in picture_tags().items():
            write("id3v2_pictures", name, data)

        # lyrics3: the ends of files.
        body = audio["cbr"][:300]
        write("lyrics3", "v1_tag", body + lyrics3v1() + id3v1())
        write("lyrics3", "v1_no_tag", body + lyrics3v1())
        write("lyrics3", "v1_no_begin", body + b"LYRICSEND" + id3v1())
        write("lyrics3", "v2_tag", body + lyrics3v2() + id3v1())
        write("lyrics3", "v2_no_tag", body + lyrics3v2())
        write("lyrics3", "v2_bad_size", body + b"12a456LYRICS200" + id3v1())
        write("lyrics3", "v2_huge_size", body + b"999999LYRICS200")

        # analysis: whole small files.
        write("analysis", "cbr", audio["cbr"])
        write("analysis", "vbr_xing", audio["vbr"])
        write("analysis", "mp2", audio["mp2"])
        write("analysis", "tagged_v3", tagged["v3_utf16"])
        write("analysis", "tagged_v4", tagged["v4_latin1"])
        write("analysis", "v22_lyrics_id3v1", v22 + audio["cbr"] + lyrics3v2() + id3v1(track=2))
        write("analysis", "vbri", vbri_frame(20, 20 * 417) + cbr_frames(6))
        write("analysis", "xing_huge", xing_frame(0x7FFFFFFF, 0x80000000) + cbr_frames(6))
        write("analysis", "junk_first", b"\xff\xe2\x00" * 700 + cbr_frames(6) +
              b"LAME3.99r" + id3v1())
        write("analysis", "v24_footer", v24_footer + cbr_frames(5) + lyrics3v1() + id3v1())

        # id3v2_writer: old files (the values are taken from their last bytes).
        write("id3v2_writer", "untagged", audio["cbr"][:1500])
        write("id3v2_writer", "v3_utf16", tagged["v3_utf16"][:1500])
        write("id3v2_writer", "v4_latin1", tagged["v4_latin1"][:1500])
        write("id3v2_writer", "v22", v22 + audio["cbr"][:600])
        write("id3v2_writer", "v24_footer", v24_footer + audio["cbr"][:600])
        write("id3v2_writer", "big_padding", tag(3, frame_v23(b"TIT2", b"\0Old"), padding=5000)
              + audio["cbr"][:300] + bytes(range(1, 120)))
        write("id3v2_writer", "claims_more", b"ID3\x03\0\0\x7f\x7f\x7f\x7f" +
              audio["cbr"][:600])
        write("id3v2_writer", "values", b"ID3\x03\0\0\0\0\0\0" + bytes(range(256)) * 4)

        # header_frame: first frames (the block), then the stream figures and CRC values.
        tail = header_frame_tail()
        write("header_frame", "lame_info_cbr", audio["cbr128"][:417] + tail)
        write("header_frame", "lame_xing_vbr", audio["vbr44"][:1200] + tail)
        write("header_frame", "lame_xing_mpeg25", audio["vbr"][:600] + header_frame_tail(vbr=False))
        write("header_frame", "xing_lame_text", xing_frame(1000, 400000) + tail)
        write("header_frame", "vbri", vbri_frame(1000, 400000) + tail)
        # Flags without the quality field: the extension at 156 stands where the rewritten
        # fields end, not where the old ones did.
        write("header_frame", "flags_without_quality", xing_with_lame(0x07, 156) + tail)
        write("header_frame", "two_fields_then_lame", xing_with_lame(0x03, 52) + tail)
        write("header_frame", "mono_xing", xing_with_lame(0x0F, 141, b"\xff\xfb\x90\xc4",
                                                          xing_at=21) + tail)
        write("header_frame", "audio_frame", cbr_frames(1) + tail)
        write("header_frame", "huge_lengths", xing_frame(0xFFFFFFFF, 0xFFFFFFFF) +
              header_frame_tail(0xFFFFFFFF, 1 << 40, split=417))

        # frame_walk: the inputs' bytes one after the other, then their count, where they are cut
        # apart, the largest piece and the seed of the piece sizes.
        cbr_len, vbr_len = len(audio["cbr"]), len(audio["vbr"])
        write("frame_walk", "cbr", audio["cbr"] + walk_tail(1, [0, 0, 0], 1000))
        write("frame_walk", "vbr", audio["vbr44"][:6000] + walk_tail(1, [0, 0, 0], 300))
        write("frame_walk", "mp2", audio["mp2"] + walk_tail(2, [700, 0, 0], 5))
        write("frame_walk", "three_streams",
              audio["cbr"] + audio["vbr"] + audio["mp2"][:2000] +
              walk_tail(3, [cbr_len, cbr_len + vbr_len, 0], 2000))
        write("frame_walk", "sync_then_zeros", b"\xff\x00\x01\x00" + cbr_frames(3) +
              walk_tail(1, [0, 0, 0], 0))
        write("frame_walk", "lone_header_in_junk",
              cbr_frames(2) + b"xx" + cbr_frames(1) + b"junk" + cbr_frames(2) +
              walk_tail(1, [0, 0, 0], 7))
        write("frame_walk", "junk_first", b"\xff\xe2\x00" * 50 + cbr_frames(4) +
              walk_tail(2, [300, 0, 0], 64))
        write("frame_walk", "cut_frames", cbr_frames(3)[:-100] + cbr_frames(3)[:-2] +
              walk_tail(4, [1151, 1152, 1153], 3))
        write("frame_walk", "header_short_of_the_end",
              cbr_frames(2) + b"xx" + cbr_frames(1) + b"ab" + walk_tail(1, [0, 0, 0], 5))
        write("frame_walk", "cut_header_hides_frames",
              cbr_frames(2) + b"xx" + cbr_frames(1, b"\xff\xfb\xe0\x64", 1044)[:10] +
              cbr_frames(2) + walk_tail(1, [0, 0, 0], 5))
        # conversion: a stream, then one byte that picks the output format (0 Layer III 44.1 kHz
        # stereo, 1 Layer III 22.05 kHz mono VBR, 2 Layer II 48 kHz stereo).
        write("conversion", "cbr", audio["cbr"] + b"\x00")
        write("conversion", "vbr_xing", audio["vbr"] + b"\x01")
        write("conversion", "mp2", audio["mp2"] + b"\x02")
        write("conversion", "cbr128_to_mono", audio["cbr128"][:6000] + b"\x01")
        damaged = bytearray(audio["cbr128"][:6000])
        for at in range(500, len(damaged), 700):
            damaged[at:at + 40] = b"\xff" * 40
        write("conversion", "damaged_frames", bytes(damaged) + b"\x00")
        write("conversion", "format_change", audio["cbr"][:1500] + audio["mp2"][:1500] +
              audio["vbr44"][:2000] + b"\x00")
        write("conversion", "junk_between", cbr_frames(3) + b"\xff\xe2\x00" * 300 +
              cbr_frames(3) + b"\x02")
        write("conversion", "cut_frames", cbr_frames(4)[:-100] + cbr_frames(2)[:-3] + b"\x00")

        # reservoir_mend: a stream, then how far a mended frame reaches back and where the
        # stream is cut into two pieces.
        write("reservoir_mend", "cut_vbr",
              layer3_frames_from(audio["long_vbr"], 30)[:5000] + provider_tail((0, 2), (700, 2)))
        write("reservoir_mend", "cut_crc",
              layer3_frames_from(audio["long_crc"], 30)[:5000] + provider_tail((100, 2), (420, 2)))
        write("reservoir_mend", "cut_mpeg2_mono",
              layer3_frames_from(audio["long_mpeg2"], 20)[:3000] +
              provider_tail((600, 2), (10, 2)))
        write("reservoir_mend", "whole_start", audio["long_vbr"][:3000] +
              provider_tail((0, 2), (0, 2)))

        # frame_gain: a stream, then the steps (one byte: -40 + its value) and where the stream
        # is cut into two pieces.
        write("frame_gain", "crc_up", audio["long_crc"][:5000] + provider_tail((45, 1), (700, 2)))
        write("frame_gain", "mp2_down", audio["mp2"][:3000] + provider_tail((30, 1), (1300, 2)))
        write("frame_gain", "mpeg2_mono_clamped",
              audio["long_mpeg2"][:3000] + provider_tail((80, 1), (10, 2)))
    finally:
        shutil.rmtree(tmp)
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(CORPUS) for f in fs)
    print(f"corpus: {total} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
