// The ID3v2 writer on arbitrary old files and tag values. After a save everything behind the
// old tag stays byte for byte behind the new one, no temporary file is left, and the new tag
// reads back with the values written (as the setters trimmed them).
//
// Input: the old file from the front; from the end a flag byte (bit 0: start from the old
// tag's values, bits 1-6: set title, artist, album, year, genre, comment, bit 7: set the track),
// the track number and six texts as code points (ASCII, ISO-8859-1, the BMP and beyond).

#include "FuzzSupport.h"

#include "formats/FileReplacement.h"
#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/TextCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

using namespace varnholt;
using fuzz::Require;

namespace {

// Frames are read back through a content buffer of this many bytes.
constexpr std::size_t ContentBuffer = 500;

// A UTF-8 text of up to 100 characters, none of them U+0000 (no front end can enter one).
std::string ConsumeText(FuzzedDataProvider& provider)
{
    std::string text;
    const auto count = provider.ConsumeIntegralInRange<std::size_t>(0, 100);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t cp = 0;
        switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            cp = provider.ConsumeIntegralInRange<std::uint32_t>(1, 0x7F);
            break;
        case 1:
            cp = provider.ConsumeIntegralInRange<std::uint32_t>(0x80, 0xFF);
            break;
        case 2:
            cp = provider.ConsumeIntegralInRange<std::uint32_t>(0x100, 0xFFFD - 0x800);
            if (cp >= 0xD800)
                cp += 0x800; // no surrogates
            break;
        default:
            cp = provider.ConsumeIntegralInRange<std::uint32_t>(0x10000, 0x10FFFF);
            break;
        }
        AppendUtf8(text, static_cast<char32_t>(cp));
    }
    return text;
}

std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    Require(!ec, "the file is gone");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Require(in.gcount() == static_cast<std::streamsize>(bytes.size()), "short read");
    return bytes;
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    Require(!out.fail(), "cannot write the old file");
}

std::size_t Utf16Length(std::string_view text)
{
    return Utf8ToUtf16LE(text).size();
}

// Bytes of the frame content the writer makes of a text (encoding byte first); a reader sees at
// most ContentBuffer of them.
std::size_t TextContentLength(std::string_view text)
{
    return FitsLatin1(text) ? 1 + Utf8ToLatin1(text).size() : 3 + Utf16Length(text);
}

std::size_t CommentContentLength(std::string_view text)
{
    return FitsLatin1(text) ? 5 + Utf8ToLatin1(text).size() : 10 + Utf16Length(text);
}

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// What a reader gives back for a written text. Texts that need UTF-16 end at a zero unit there,
// so a zero byte inside such a text (only a text taken over from an old tag can hold one) ends
// the text read back, which is then trimmed.
std::string ReadBackOf(const std::string& text)
{
    if (FitsLatin1(text))
        return text;
    std::string_view cut(text.data(), std::min(text.size(), text.find('\0')));
    while (!cut.empty() && IsBlankOrControl(cut.back()))
        cut.remove_suffix(1);
    return std::string(cut);
}

// A genre that is a number alone below 148 reads back as that genre's name.
std::string GenreReadBack(const std::string& genre)
{
    unsigned number = 0;
    const auto [end, error] = std::from_chars(genre.data(), genre.data() + genre.size(), number);
    if (genre.empty() || error != std::errc() || end != genre.data() + genre.size() ||
        number >= GenreCount)
        return genre;
    return std::string(GenreNames[number]);
}

void CheckText(const std::string& written, const std::string& read, std::size_t contentLength,
               const char* what)
{
    if (written.empty() || contentLength <= ContentBuffer)
        Require(read == ReadBackOf(written), what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const auto flags = provider.ConsumeIntegral<std::uint8_t>();
    const auto track = provider.ConsumeIntegral<std::uint16_t>();
    std::array<std::string, 6> texts;
    for (std::string& text : texts)
        text = ConsumeText(provider);
    const std::vector<std::uint8_t> old = provider.ConsumeRemainingBytes<std::uint8_t>();

    const std::string path = fuzz::ScratchFolder() + "/x.mp3";
    std::error_code ec;
    WriteAll(path, old);

    TID3v2 tag;
    if ((flags & 1) != 0)
        tag.LoadFromFile(path);
    if ((flags & 2) != 0)
        tag.SetTitle(texts[0]);
    if ((flags & 4) != 0)
        tag.SetArtist(texts[1]);
    if ((flags & 8) != 0)
        tag.SetAlbum(texts[2]);
    if ((flags & 16) != 0)
        tag.SetYear(texts[3]);
    if ((flags & 32) != 0)
        tag.SetGenre(texts[4]);
    if ((flags & 64) != 0)
        tag.SetComment(texts[5]);
    if ((flags & 128) != 0)
        tag.SetTrack(track);

    const bool saved = tag.SaveToFile(path);
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::ScratchFolder(), ec))
        Require(!IsReplacementTempName(entry.path().filename().string()),
                "temporary file left behind");
    const std::vector<std::uint8_t> now = ReadAll(path);
    if (!saved) {
        Require(now == old, "a failed save changed the file");
        Require(old.size() < 10, "save failed");
        return 0;
    }

    // Everything behind the old tag (the whole file when it has none, or a header that claims
    // more than the file holds) follows the new tag unchanged.
    TagInfo oldHeader;
    ReadHeader(Bytes(old), oldHeader);
    const bool hadTag = old.size() >= 3 && old[0] == 'I' && old[1] == 'D' && old[2] == '3';
    const auto oldStart = static_cast<std::size_t>(hadTag ? GetTagSize(oldHeader) : 0);
    TagInfo newHeader;
    Require(ReadHeader(Bytes(now), newHeader), "new file has no header");
    const auto newLength = static_cast<std::size_t>(GetTagSize(newHeader));
    Require(now.size() >= 10 && now[0] == 'I' && now[1] == 'D' && now[2] == '3' &&
                newHeader.MajorVersion == 3 && newLength >= 10,
            "no ID3v2.3 tag in front");
    Require(now.size() - newLength == old.size() - oldStart &&
                std::equal(now.begin() + static_cast<std::ptrdiff_t>(newLength), now.end(),
                           old.begin() + static_cast<std::ptrdiff_t>(oldStart)),
            "the bytes behind the tag changed");

    TID3v2 back;
    Require(back.LoadFromFile(path) && back.Exists() && back.VersionID() == 3 &&
                back.Size() == static_cast<std::int32_t>(newLength),
            "the new tag does not read back");
    CheckText(tag.Title(), back.Title(), TextContentLength(tag.Title()), "title");
    CheckText(tag.Artist(), back.Artist(), TextContentLength(tag.Artist()), "artist");
    CheckText(tag.Album(), back.Album(), TextContentLength(tag.Album()), "album");
    CheckText(tag.Year(), back.Year(), TextContentLength(tag.Year()), "year");
    // A genre loaded from an old tag keeps what followed its last ")", leading blanks or zero
    // bytes included; a text read back loses its leading bytes of value 32 or less.
    if (tag.Genre().find(')') == std::string::npos) {
        std::string_view genre = tag.Genre();
        while (!genre.empty() && IsBlankOrControl(genre.front()))
            genre.remove_prefix(1);
        if (TextContentLength(tag.Genre()) <= ContentBuffer)
            Require(back.Genre() == GenreReadBack(ReadBackOf(std::string(genre))), "genre");
    }
    CheckText(tag.Comment(), back.Comment(), CommentContentLength(tag.Comment()), "comment");
    CheckText(tag.Composer(), back.Composer(), TextContentLength(tag.Composer()), "composer");
    CheckText(tag.EncodedBy(), back.EncodedBy(), TextContentLength(tag.EncodedBy()), "encoder");
    CheckText(tag.Copyright(), back.Copyright(), TextContentLength(tag.Copyright()), "copyright");
    CheckText(tag.Language(), back.Language(), TextContentLength(tag.Language()), "language");
    CheckText(tag.Link(), back.Link(), 2 + Utf8ToLatin1(tag.Link()).size(), "link");
    Require(back.Track() == tag.Track(), "track");
    return 0;
}
