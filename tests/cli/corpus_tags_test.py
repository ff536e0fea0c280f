#!/usr/bin/env python3
"""Tags of real files: `varnholt-cli info --json` against what mutagen reads.

For files of the real-world corpus whose tags other taggers wrote (extended headers,
unsynchronisation, iTunes comments, version 4 value lists, numeric genres, ID3v1 fields with
bytes behind a zero byte), the title, comment and genre the CLI shows must be what mutagen reads.
The corpus is not part of the project: without its folder the test says so and is skipped.

Usage: corpus_tags_test.py PATH-TO-varnholt-cli CORPUS-FOLDER   (exit 0 pass, 1 fail, 77 skipped)
"""

import json
import os
import subprocess
import sys

SKIP = 77

# Each file shows one way of tagging; the value the CLI showed before it read them right.
FILES = {
    "tinytag__cbr.mp3": "version 4 extended header: every frame was missed",
    "mm__issue-979.mp3": "version 3 unsynchronised tag: the title was lost",
    "mediafile__full.mp3": "iTunes comments with descriptions replaced the comment",
    "mm__id3v2.4-musicbrainz.mp3": "version 4 genre list showed a zero byte",
    "mutagen__apev2-lyricsv2.mp3": "genre stored as the number 35",
    "mm__issue_69.mp3": "ID3v1 title with binary bytes behind its zero byte",
    "mm__id3v2.4.mp3": "version 4 tag with unsynchronised frames and data-length indicators",
    "mm__id3v2-xheader.mp3": "version 4 extended header and data-length indicators",
}


def joined(frame):
    """The values of a mutagen text frame as the CLI joins them."""
    if frame is None:
        return ""
    return " / ".join(v for v in (str(t).strip() for t in frame.text) if v)


def mutagen_view(path):
    """Title, the accepted comments and genre, as mutagen reads them."""
    from mutagen.id3 import ID3
    tag = ID3(path)
    title = joined(tag.get("TIT2"))
    comments = tag.getall("COMM")
    # The comment is the one without a description; else any of them will do.
    chosen = [c for c in comments if c.desc == ""] or comments
    accepted = [joined(c) for c in chosen] or [""]
    genre = " / ".join(g for g in tag["TCON"].genres if g.strip()) if "TCON" in tag else ""
    return title, accepted, genre


def cli_view(cli, path):
    """Title, comment and genre the CLI shows: the ID3v2 tag's, else the ID3v1 tag's."""
    out = subprocess.run([cli, "info", "--json", path], capture_output=True, check=True)
    info = json.loads(out.stdout)[0]
    if not info["Valid"]:
        raise AssertionError("not a valid file")
    v2 = info["ID3v2"]
    if v2["Exists"] and v2["VersionID"] in (2, 3, 4):
        return v2["Title"], v2["Comment"], v2["Genre"]
    v1 = info["ID3v1"]
    # The CLI gives the ID3v1 genre as its number; mutagen's table names it.
    from mutagen.id3 import TCON
    genre = TCON.GENRES[v1["GenreID"]] if v1["GenreID"] < len(TCON.GENRES) else ""
    return v1["Title"], v1["Comment"], genre


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    cli, corpus = sys.argv[1:]
    if not os.path.isdir(corpus):
        print(f"SKIPPED: the real-world corpus {corpus} is absent")
        return SKIP
    try:
        import mutagen  # noqa: F401
    except ImportError:
        print("SKIPPED: python3-mutagen is missing")
        return SKIP

    failures = 0
    for name, what in FILES.items():
        path = os.path.join(corpus, name)
        if not os.path.exists(path):
            print(f"SKIPPED {name}: not in the corpus")
            continue
        try:
            title, comment, genre = cli_view(cli, path)
            m_title, m_comments, m_genre = mutagen_view(path)
            problems = []
            if title != m_title:
                problems.append(f"title {title!r}, mutagen {m_title!r}")
            if comment not in m_comments:
                problems.append(f"comment {comment!r}, mutagen {m_comments!r}")
            if genre != m_genre:
                problems.append(f"genre {genre!r}, mutagen {m_genre!r}")
        except Exception as error:  # one broken run must not hide the other files
            problems = [repr(error)]
        if problems:
            failures += 1
            print(f"FAIL {name} ({what}): " + "; ".join(problems))
        else:
            print(f"ok   {name}: {title!r} / {comment!r} / {genre!r}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
