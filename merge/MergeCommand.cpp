#include "merge/MergeCommand.h"

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "formats/MPEGaudio.h"
#include "formats/TextCodec.h"
#include "merge/CUEsheet.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace varnholt {

std::string FormatCheckLines(const TFileInfo& reference, const TFileInfo& row)
{
    std::string lines;
    if (row.BitRate != reference.BitRate)
        lines += "MP3s have different Bitrates.\r\n";
    if (row.Version != reference.Version)
        lines += "MP3s have different Version.\r\n";
    if (row.ChannelMode != reference.ChannelMode)
        lines += "MP3s have different Channelmodes.\r\n";
    if (row.Layer != reference.Layer)
        lines += "MP3s have different Layers.\r\n";
    if (row.SampleRate != reference.SampleRate)
        lines += "MP3s have different Samplingrates.\r\n";
    return lines;
}

std::optional<std::string> FormatWarning(const std::vector<TFileInfo>& rows)
{
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string lines = FormatCheckLines(rows[0], rows[r]);
        if (!lines.empty())
            return "Warning!\r\n" + lines + "Continue ?";
    }
    return std::nullopt;
}

namespace {

// The fields both tag versions hold, from an existing tag.
template <typename Values, typename Tag> Values CommonStoredValues(const Tag& tag)
{
    Values values;
    if (!tag.Exists())
        return values;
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

} // namespace

ID3v1Values StoredValuesOf(const TID3v1& tag)
{
    auto values = CommonStoredValues<ID3v1Values>(tag);
    if (tag.Exists())
        values.GenreIndex = tag.GenreID();
    return values;
}

ID3v2Values StoredValuesOf(const TID3v2& tag)
{
    auto values = CommonStoredValues<ID3v2Values>(tag);
    if (tag.Exists())
        values.Genre = tag.Genre();
    return values;
}

void FillOutputID3v1(TID3v1& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v1Values& stored)
{
    ID3v1Values values = stored;
    if (fromFirstFile) {
        TID3v1 first;
        first.LoadFromFile(firstFileName); // a tag that cannot be read counts as none
        values = StoredValuesOf(first);
        if (!first.Exists())
            values.GenreIndex = 0; // no tag in the first file: genre 0, not "none"
    }
    SetCommonFields(out, values);
    out.SetTrack(static_cast<std::uint8_t>(values.Track & 0xFF));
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
    out.SetTrack(static_cast<std::uint16_t>(values.Track & 0xFFFF));
    out.SetGenre(values.Genre);
}

std::string FileNamePart(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

std::string TitleFromFileName(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

std::string CueFileName(const std::string& outputPath)
{
    return std::filesystem::path(outputPath).replace_extension(".cue").string();
}

void BuildCueSheet(TCueSheet& sheet, const std::string& outputPath,
                   const std::vector<std::string>& inputNames, CueTitleMode mode,
                   TMPEGaudio& analyser)
{
    sheet.Clear();
    sheet.FileName = FileNamePart(outputPath);
    sheet.Performer.clear();
    sheet.Title.clear();
    if (mode == CueTitleMode::None)
        return;

    for (const auto& name : inputNames) {
        analyser.LoadFromFile(name); // judged by what it found, not by the result
        const long double duration = analyser.Duration();
        std::string title = TitleFromFileName(name);
        std::string performer;
        // A tag counts as present when it exists, even with an empty title or artist.
        if (mode == CueTitleMode::ID3v2 && analyser.ID3v2().Exists()) {
            title = analyser.ID3v2().Title();
            performer = analyser.ID3v2().Artist();
        } else if ((mode == CueTitleMode::ID3v1 || mode == CueTitleMode::ID3v2) &&
                   analyser.ID3v1().Exists()) {
            title = analyser.ID3v1().Title();
            performer = analyser.ID3v1().Artist();
        }
        sheet.AddTrack(title, performer, duration);
    }
}

std::vector<std::string> ChapterTitles(const std::vector<std::string>& inputNames,
                                       CueTitleMode mode, const TCueSheet& sheet)
{
    std::vector<std::string> titles;
    titles.reserve(inputNames.size());
    const bool fromSheet = mode != CueTitleMode::None && sheet.Tracks().size() == inputNames.size();
    for (std::size_t i = 0; i < inputNames.size(); ++i)
        titles.push_back(fromSheet ? sheet.Tracks()[i].Title : TitleFromFileName(inputNames[i]));
    return titles;
}

namespace {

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

std::string LeftOutPictureWarning(const std::string& fileName, const LeftOutPictureInfo& picture)
{
    std::string text = fileName + ": picture " + std::to_string(picture.Number);
    if (picture.Reason == LeftOutReason::HeadTooLarge)
        return text + " is left out: its MIME type and description take more than " +
               std::to_string(MaxPictureHeadBytes >> 10) + " KiB";
    text += " (" + PictureTypeName(picture.PictureType);
    if (!picture.MimeType.empty())
        text += ", " + Latin1ToUtf8(picture.MimeType);
    return text + ") is left out: its image data is larger than " +
           std::to_string(MaxCarriedPictureBytes >> 20) + " MiB (" +
           std::to_string(picture.StoredBytes) + " bytes)";
}

PreparedMergeRec PrepareMerge(const MergeRequestRec& request, TMPEGaudio& analyser,
                              TCueSheet& sheet)
{
    PreparedMergeRec prepared;
    const std::string firstFile =
        request.InputNames.empty() ? std::string() : request.InputNames.front();
    FillOutputID3v1(prepared.OutputID3v1, request.FirstID3v1, firstFile, request.StoredID3v1);
    FillOutputID3v2(prepared.OutputID3v2, request.FirstID3v2, firstFile, request.StoredID3v2);
    if (request.AddID3v1)
        prepared.Tags |= TagFlagID3v1;
    if (request.AddID3v2) {
        prepared.Tags |= TagFlagID3v2;
        if (request.FrontCover) {
            prepared.OutputID3v2.SetPictures({*request.FrontCover});
        } else if (request.FirstID3v2 && !firstFile.empty()) {
            std::vector<PictureInfo> pictures;
            std::vector<LeftOutPictureInfo> leftOut;
            LoadPicturesFromFile(firstFile, pictures, &leftOut); // an unreadable tag carries none
            prepared.OutputID3v2.SetPictures(std::move(pictures));
            for (const LeftOutPictureInfo& picture : leftOut)
                prepared.Warnings.push_back(LeftOutPictureWarning(firstFile, picture));
        }
    }

    OutputOptionsRec& options = prepared.Options;
    options.FixVBRHeader = request.FixVBRHeader;
    options.AddChapters = request.AddChapters;
    options.ReplaceExisting = request.ReplaceExisting;
    if (request.CreateCue) {
        BuildCueSheet(sheet, request.OutputName, request.InputNames, request.CueMode, analyser);
        options.CueName = CueFileName(request.OutputName);
        options.CueSheet = sheet;
    }
    options.ChapterTitles = ChapterTitles(
        request.InputNames, request.CreateCue ? request.CueMode : CueTitleMode::None, sheet);
    return prepared;
}

std::vector<std::string> ExistingOutputNames(const MergeRequestRec& request)
{
    std::vector<std::string> names{request.OutputName};
    if (request.CreateCue)
        names.push_back(CueFileName(request.OutputName));
    std::vector<std::string> existing;
    for (const auto& name : names) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(name, ec)))
            existing.push_back(name);
    }
    return existing;
}

std::optional<OutputRefusalRec> CheckOutputNames(const MergeRequestRec& request)
{
    return CheckOutputNames(request.OutputName,
                            request.CreateCue ? CueFileName(request.OutputName) : std::string(),
                            request.InputNames);
}

} // namespace varnholt
