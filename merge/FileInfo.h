#pragma once
// The figures of one listed input (a row of the window's file list, an entry of the command
// line's report) and the texts shown for them: the list's columns, the "h:nn:ss" play time, the
// status line and the details panel's lines.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

class TMPEGaudio;

struct TFileInfo {
    std::string FileName;
    std::int64_t AudioStart = 0;
    bool Valid = false;
    bool VBRFound = false;
    std::string Layer;
    std::int32_t BitRate = 0;
    std::int32_t SampleRate = 0;
    std::string ChannelMode;
    std::string Version;
    // The first frame's flags, for the format check.
    std::string Emphasis;
    bool HasCRC = false;
    bool Copyrighted = false;
    bool IsOriginal = false;
    std::int64_t Lyrics3Size = 0;
    std::int64_t FileLength = 0;
    long double Duration = 0;
};

// The record of a file just analysed by `analyser`, with the Lyrics3 size of a separate read.
TFileInfo MakeFileInfo(const std::string& fileName, const TMPEGaudio& analyser,
                       std::int64_t lyrics3Size);

// "h:nn:ss": seconds rounded to the millisecond, then cut to whole seconds; the hours count on
// past a day ("30:36:37").
std::string FormatPlayTime(long double seconds);

// Seconds with exactly two decimals, rounded, and no digit in front of the separator below one:
// ".50", "205.43".
std::string FormatSeconds(long double seconds, const std::string& decimalSeparator = ".");

// The headers of the seven columns, in the order of ColumnTexts (the window has its own table of
// the same texts, to translate).
inline constexpr std::array<std::string_view, 7> ColumnHeaders{
    "Filename",        "Bitrate",  "Samplingrate", "ChannelMode",
    "Version & Layer", "Filesize", "Duration"};

// The seven column texts of a row: file name, "VBR" or "128 kbps", "44100", channel mode,
// "MPEG 1 Layer III", "K KB", "h:nn:ss".
std::vector<std::string> ColumnTexts(const TFileInfo& info);

// The sums over the rows that the status line shows.
struct ListTotalsInfo {
    std::size_t Files = 0;
    long double Duration = 0;
    std::int64_t Bytes = 0;
};
ListTotalsInfo ListTotals(const std::vector<TFileInfo>& rows);

// "N Files / h:nn:ss / K KB" over the rows.
std::string StatusLine(const std::vector<TFileInfo>& rows);

// The figures of the details panel for a file just analysed, for a front end to word.
struct DetailsInfo {
    bool Valid = false;
    long double Duration = 0;
    std::string Version;     // "MPEG 1", "MPEG 2", "MPEG 2.5"
    std::string Layer;       // "Layer I", "Layer II", "Layer III"
    bool ID3v1 = false;      // the file has an ID3v1 tag ...
    std::string ID3v1Number; // ... "1.0", "1.1" or empty when neither
    bool ID3v2 = false;      // the file has an ID3v2 tag ...
    std::string ID3v2Number; // ... "2.2", "2.3", "2.4" or empty when neither
    bool CRC = false;
    bool Copyrighted = false;
    bool Original = false;
    bool VBR = false;
    std::int32_t BitRate = 0;
    std::int32_t SampleRate = 0;
    std::string ChannelMode;
    std::int64_t AudioStart = 0;
    std::int64_t AudioEnd = 0;
    std::int64_t FrameLength = 0;
    std::int64_t Frames = 0;
};

DetailsInfo MakeDetailsInfo(const TMPEGaudio& analyser);

// The six lines of the details panel in English (all "???" when the file is not valid).
// `decimalSeparator` is used in the ".00" seconds.
std::vector<std::string> DetailsLines(const DetailsInfo& details,
                                      const std::string& decimalSeparator = ".");
// The same for a file just analysed by `analyser`.
std::vector<std::string> DetailsLines(const TMPEGaudio& analyser,
                                      const std::string& decimalSeparator = ".");

} // namespace varnholt
