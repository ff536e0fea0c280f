#pragma once
// The chapters of an ID3v2.3 or 2.4 tag: its "CHAP" frames (Chapter Frame Addendum) with their
// times and the titles of their "TIT2" sub-frames, as a file's chapters are read back.

#include "formats/ByteReader.h"
#include "formats/ID3v2.h"

#include <string>
#include <vector>

namespace varnholt {

class TByteSource;

// The chapters of the tag at the start of `file`, by start time (in tag order where two start
// together). A chapter frame's layout: element ID up to a zero byte, start and end time (ms,
// 32 bits each), start and end byte offset (ignored), then sub-frames whose "TIT2" gives the
// title (empty without one). Frames cut by the tag's or the source's end, compressed or
// encrypted ones, and those longer than 64 KiB are left out. Empty for a version 2.2 tag, no
// tag, or a tag without chapters.
std::vector<ChapterInfo> ReadChapters(TByteSource& file);
// The same from a file image held in memory.
std::vector<ChapterInfo> DecodeChapters(Bytes file);
// The same over a file; false, with `chapters` empty, when the file cannot be opened.
bool LoadChaptersFromFile(const std::string& fileName, std::vector<ChapterInfo>& chapters);

} // namespace varnholt
