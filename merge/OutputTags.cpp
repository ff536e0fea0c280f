/*
 * Fills the output's two tags, each from the request's stored values or from the first input, and
 * chooses the pictures of the ID3v2 tag. Field values pass through plain records: a tag is read
 * into one, and the same setters then write it to the output, whichever source it came from.
 * FillOutputTags runs both fills before it turns to the pictures, which it adds to the same ID3v2
 * tag. Pictures too large to carry come back as notes, for which LeftOutPictureWarning has the
 * wording.
 */
#include "merge/OutputTags.h"

#include "formats/TextCodec.h"

#include <utility>

namespace varnholt {

namespace {

// The fields both tag versions hold.
template <typename Values, typename Tag> Values CommonFieldValues(const Tag& tag)
{
    // Values stands first in the template list so that a caller names it alone and Tag is deduced
    // from the argument.
    Values values;
    values.Title = tag.Title();
    values.Artist = tag.Artist();
    values.Album = tag.Album();
    values.Year = tag.Year();
    values.Comment = tag.Comment();
    values.Track = tag.Track();
    return values;
}

// Sets the fields both tag versions hold, but the track number (whose width differs).
template <typename Tag, typename Values> void SetCommonFields(Tag& out, const Values& values)
{
    out.SetTitle(values.Title);
    out.SetArtist(values.Artist);
    out.SetYear(values.Year);
    out.SetAlbum(values.Album);
    out.SetComment(values.Comment);
}

// The name of a picture type in a warning: the usual covers by name, the others by number.
std::string PictureTypeName(std::uint8_t type)
{
    switch (type) {
    case PictureTypeOther:
        return "other";
    case PictureTypeFrontCover:
        return "front cover";
    case PictureTypeBackCover:
        return "back cover";
    default:
        return "type " + std::to_string(type);
    }
}

} // namespace

ID3v1Values FieldValuesOf(const TID3v1& tag)
{
    auto values = CommonFieldValues<ID3v1Values>(tag);
    // Genre is read outside the shared helper because its form differs: an index in ID3v1, a text
    // in ID3v2.
    values.GenreIndex = tag.GenreID();
    return values;
}

ID3v2Values FieldValuesOf(const TID3v2& tag)
{
    auto values = CommonFieldValues<ID3v2Values>(tag);
    values.Genre = tag.Genre();
    return values;
}

ID3v1Values StoredValuesOf(const TID3v1& tag)
{
    // FieldValuesOf does not ask whether the tag exists, so the test is made here and a missing
    // tag gives a default record.
    return tag.Exists() ? FieldValuesOf(tag) : ID3v1Values{};
}

ID3v2Values StoredValuesOf(const TID3v2& tag)
{
    return tag.Exists() ? FieldValuesOf(tag) : ID3v2Values{};
}

void FillOutputID3v1(TID3v1& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v1Values& stored)
{
    ID3v1Values values = stored;
    // The first file replaces the stored values as a whole; fields it lacks are not filled up from
    // `stored`.
    if (fromFirstFile) {
        TID3v1 first;
        first.LoadFromFile(firstFileName); // a tag that cannot be read counts as none
        values = StoredValuesOf(first);
        if (!first.Exists())
            values.GenreIndex = 0; // no tag in the first file: genre 0, not "none"
    }
    SetCommonFields(out, values);
    // The field is one byte wide and keeps the low eight bits: track 257 becomes 1.
    out.SetTrack(static_cast<std::uint8_t>(values.Track & 0xFF));
    // A negative index means no genre and is written as 0; masking alone would turn -1 into 255.
    out.SetGenreID(values.GenreIndex >= 0 ? static_cast<std::uint8_t>(values.GenreIndex & 0xFF)
                                          : std::uint8_t{0});
}

void FillOutputID3v2(TID3v2& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v2Values& stored)
{
    ID3v2Values values = stored;
    if (fromFirstFile) {
        TID3v2 first;
        first.LoadFromFile(firstFileName); // a tag that cannot be read counts as none
        values = StoredValuesOf(first);
    }
    SetCommonFields(out, values);
    // ID3v2 keeps sixteen bits of the track number, so 257 survives here although the ID3v1 tag
    // cuts it to 1.
    out.SetTrack(static_cast<std::uint16_t>(values.Track & 0xFFFF));
    out.SetGenre(values.Genre);
}

std::string LeftOutPictureWarning(const std::string& fileName, const LeftOutPictureInfo& picture)
{
    std::string text = fileName + ": picture " + std::to_string(picture.Number);
    // Returns before the MIME type is added, since that text may itself be what is too long.
    if (picture.Reason == LeftOutReason::HeadTooLarge)
        return text + " is left out: its MIME type and description take more than " +
               std::to_string(MaxPictureHeadBytes >> 10) + " KiB";
    text += " (" + PictureTypeName(picture.PictureType);
    // The MIME type is converted from Latin-1 to UTF-8 for the message; when it is empty the
    // brackets hold the picture type alone.
    if (!picture.MimeType.empty())
        text += ", " + Latin1ToUtf8(picture.MimeType);
    // Shifting by 20 turns bytes into MiB: 16777216 gives 16.
    return text + ") is left out: its image data is larger than " +
           std::to_string(MaxCarriedPictureBytes >> 20) + " MiB (" +
           std::to_string(picture.StoredBytes) + " bytes)";
}

void FillOutputTags(const MergeRequestRec& request, TID3v1& id3v1, TID3v2& id3v2,
                    std::vector<LeftOutPictureNote>& leftOut)
{
    // With no inputs the name is empty, and the picture step below tests for that.
    const std::string firstFile =
        request.InputNames.empty() ? std::string() : request.InputNames.front();
    FillOutputID3v1(id3v1, request.FirstID3v1, firstFile, request.StoredID3v1);
    FillOutputID3v2(id3v2, request.FirstID3v2, firstFile, request.StoredID3v2);
    // The text fields are filled by now; only the pictures are skipped, which saves reading them
    // for a tag that is not written.
    if (!request.AddID3v2)
        return;
    // A chosen cover becomes the only picture; the first input's pictures are then not loaded and
    // nothing is noted as left out.
    if (request.FrontCover) {
        id3v2.SetPictures({*request.FrontCover});
    } else if (request.FirstID3v2 && !firstFile.empty()) {
        std::vector<PictureInfo> pictures;
        std::vector<LeftOutPictureInfo> tooLarge;
        LoadPicturesFromFile(firstFile, pictures, &tooLarge); // an unreadable tag carries none
        id3v2.SetPictures(std::move(pictures));
        for (LeftOutPictureInfo& picture : tooLarge)
            leftOut.push_back({firstFile, std::move(picture)});
    }
}

} // namespace varnholt
