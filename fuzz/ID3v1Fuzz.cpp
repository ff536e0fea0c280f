// The ID3v1 tag on arbitrary bytes: the 128-byte block decode, the same read through a file, and
// the round trip of the decoded fields through the block the writer builds.

#include "FuzzSupport.h"

#include "formats/ID3v1.h"
#include "formats/TextCodec.h"

#include <algorithm>
#include <array>

using namespace varnholt;
using fuzz::Require;

namespace {

bool SameTexts(const TID3v1& a, const TID3v1& b)
{
    return a.Exists() == b.Exists() && a.Title() == b.Title() && a.Artist() == b.Artist() &&
           a.Album() == b.Album() && a.Year() == b.Year() && a.Comment() == b.Comment() &&
           a.Track() == b.Track() && a.GenreID() == b.GenreID();
}

bool SameFields(const TID3v1& a, const TID3v1& b)
{
    return SameTexts(a, b) && a.VersionID() == b.VersionID();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::TMemoryFile file;
    const std::span<const std::uint8_t> input(data, size);

    // The last 128 bytes (zero-filled in front when the input is shorter) as a block.
    std::array<std::uint8_t, ID3v1TagSize> block{};
    const std::size_t count = std::min(size, ID3v1TagSize);
    std::copy_n(data + size - count, count, block.begin() + (ID3v1TagSize - count));
    TID3v1 decoded;
    decoded.LoadFromBlock(block);
    for (const std::string* text : {&decoded.Title(), &decoded.Artist(), &decoded.Album(),
                                    &decoded.Year(), &decoded.Comment()})
        Require(IsValidUtf8(*text), "field is not UTF-8");
    Require(decoded.Exists() == (block[0] == 'T' && block[1] == 'A' && block[2] == 'G'),
            "Exists follows the identifier");

    // The file reader sees the same tag, or fails on a file shorter than a tag.
    file.Write(input);
    TID3v1 loaded;
    const bool read = loaded.LoadFromFile(file.Path());
    Require(read == (size >= ID3v1TagSize), "file read result");
    if (read)
        Require(SameFields(decoded, loaded), "file and block reads differ");
    else
        Require(SameFields(loaded, TID3v1()), "failed read leaves fields");

    if (!decoded.Exists())
        return 0;
    // The decoded fields written and read again come back as they were. The version may not:
    // a space and a zero byte in front of the genre read as ID3v1.1 with track 0, and the
    // writer makes an ID3v1.0 tag of track 0.
    TID3v1 again;
    again.LoadFromBlock(decoded.BuildBlock());
    Require(SameTexts(decoded, again), "block round trip");
    Require(again.VersionID() == (decoded.Track() > 0 ? 2 : 1), "version of the written tag");

    // Setting the decoded texts keeps them: the setters trim and cut exactly as a tag holds them.
    TID3v1 set;
    set.SetTitle(decoded.Title());
    set.SetArtist(decoded.Artist());
    set.SetAlbum(decoded.Album());
    set.SetYear(decoded.Year());
    set.SetComment(decoded.Comment());
    Require(set.Title() == decoded.Title() && set.Artist() == decoded.Artist() &&
                set.Album() == decoded.Album() && set.Year() == decoded.Year() &&
                set.Comment() == decoded.Comment(),
            "setters change decoded texts");
    return 0;
}
