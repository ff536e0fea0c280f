#include "merge/MergeCommand.h"

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/MPEGaudio.h"
#include "merge/CUEsheet.h"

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

void FillOutputID3v1(TID3v1& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v1Values& stored)
{
    if (fromFirstFile) {
        TID3v1 first;
        first.LoadFromFile(firstFileName); // a tag that cannot be read counts as none
        if (first.Exists()) {
            out.SetTitle(first.Title());
            out.SetArtist(first.Artist());
            out.SetYear(first.Year());
            out.SetAlbum(first.Album());
            out.SetTrack(first.Track());
            out.SetComment(first.Comment());
            out.SetGenreID(first.GenreID());
        } else {
            out.SetTitle("");
            out.SetArtist("");
            out.SetYear("");
            out.SetAlbum("");
            out.SetTrack(0);
            out.SetComment("");
            out.SetGenreID(0);
        }
        return;
    }
    out.SetTitle(stored.Title);
    out.SetArtist(stored.Artist);
    out.SetYear(stored.Year);
    out.SetAlbum(stored.Album);
    out.SetTrack(static_cast<std::uint8_t>(stored.Track & 0xFF));
    out.SetComment(stored.Comment);
    out.SetGenreID(stored.GenreIndex >= 0 ? static_cast<std::uint8_t>(stored.GenreIndex & 0xFF)
                                          : std::uint8_t{0});
}

void FillOutputID3v2(TID3v2& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v2Values& stored)
{
    if (fromFirstFile) {
        TID3v2 first;
        first.LoadFromFile(firstFileName); // a tag that cannot be read counts as none
        if (first.Exists()) {
            out.SetTitle(first.Title());
            out.SetArtist(first.Artist());
            out.SetYear(first.Year());
            out.SetAlbum(first.Album());
            out.SetTrack(first.Track());
            out.SetComment(first.Comment());
            out.SetGenre(first.Genre());
        } else {
            out.SetTitle("");
            out.SetArtist("");
            out.SetYear("");
            out.SetAlbum("");
            out.SetTrack(0);
            out.SetComment("");
            out.SetGenre("");
        }
        return;
    }
    out.SetTitle(stored.Title);
    out.SetArtist(stored.Artist);
    out.SetYear(stored.Year);
    out.SetAlbum(stored.Album);
    out.SetTrack(static_cast<std::uint16_t>(stored.Track & 0xFFFF));
    out.SetComment(stored.Comment);
    out.SetGenre(stored.Genre);
}

std::string FileNamePart(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TitleFromFileName(const std::string& path)
{
    const std::string name = FileNamePart(path);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CueFileName(const std::string& outputPath)
{
    const auto slash = outputPath.find_last_of('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = outputPath.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return outputPath + ".cue";
    return outputPath.substr(0, dot) + ".cue";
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

} // namespace varnholt
