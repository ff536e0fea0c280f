// The ID3v2 reader on arbitrary bytes: the tag read from memory and from a file must agree, and
// every text it hands out is UTF-8. The text helpers also get the raw input as frame content.

#include "FuzzSupport.h"

#include "formats/ID3v2.h"
#include "formats/TextCodec.h"

#include <string_view>

using namespace varnholt;
using fuzz::Require;

namespace {

bool SameFields(const TID3v2& a, const TID3v2& b)
{
    return a.Exists() == b.Exists() && a.VersionID() == b.VersionID() && a.Size() == b.Size() &&
           a.Title() == b.Title() && a.Artist() == b.Artist() && a.Album() == b.Album() &&
           a.Track() == b.Track() && a.Year() == b.Year() && a.Genre() == b.Genre() &&
           a.Comment() == b.Comment() && a.Composer() == b.Composer() &&
           a.EncodedBy() == b.EncodedBy() && a.Copyright() == b.Copyright() &&
           a.Language() == b.Language() && a.Link() == b.Link();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::TMemoryFile file;
    const Bytes input(data, size);

    TID3v2 fromBlock;
    const bool blockRead = fromBlock.LoadFromBlock(input);
    Require(blockRead == (size >= 10), "block read result");
    Require(fromBlock.Size() >= 0 && static_cast<std::size_t>(fromBlock.Size()) <= size,
            "tag larger than the file");
    Require(fromBlock.Exists() || fromBlock.Size() == 0, "size without a tag");
    for (const std::string* text :
         {&fromBlock.Title(), &fromBlock.Artist(), &fromBlock.Album(), &fromBlock.Year(),
          &fromBlock.Genre(), &fromBlock.Comment(), &fromBlock.Composer(), &fromBlock.EncodedBy(),
          &fromBlock.Copyright(), &fromBlock.Language(), &fromBlock.Link()})
        Require(IsValidUtf8(*text), "tag text is not UTF-8");

    file.Write(input);
    TID3v2 fromFile;
    const bool fileRead = fromFile.LoadFromFile(file.Path());
    Require(fileRead == blockRead, "file and block read results differ");
    Require(SameFields(fromBlock, fromFile), "file and block reads differ");

    // The input as the content of one frame.
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    Require(IsValidUtf8(DecodeText(content)), "DecodeText");
    Require(IsValidUtf8(StripGenreRefs(content)), "StripGenreRefs");
    // A value list never shows a zero byte; its values are trimmed, so a text list never starts
    // with the separator (a genre keeps what follows a reference as it stands).
    const std::string textList = DecodeTextList(content);
    const std::string genreList = GenreList(content);
    for (const std::string* list : {&textList, &genreList}) {
        Require(IsValidUtf8(*list), "value list");
        Require(list->find('\0') == std::string::npos, "zero byte in a value list");
    }
    Require(textList.rfind(" / ", 0) != 0, "value list starts with a separator");
    Require(IsValidUtf8(TextAfterDescription(content, true)), "comment text");
    Require(IsValidUtf8(TextAfterDescription(content, false)), "link text");
    ParseTrack(content);
    return 0;
}
