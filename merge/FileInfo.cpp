#include "merge/FileInfo.h"

#include "formats/MPEGaudio.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace varnholt {

namespace {

// The largest millisecond count shown; far beyond any play time a 32-bit frame count gives
// (about 86000 hours), and well inside a 64-bit integer.
constexpr long double LargestMilliseconds = 1.0e15L;

// `value` in decimal with at least two digits.
std::string TwoDigits(std::int64_t value)
{
    std::string text = std::to_string(value);
    if (text.size() < 2)
        text.insert(0, 1, '0');
    return text;
}

// "ID3v.1.1  / 2.3 ": which ID3 tags the file carries, as the flags line shows it.
std::string TagVersionText(const TMPEGaudio& analyser)
{
    std::string text = "ID3v.";
    if (analyser.ID3v1().Exists()) {
        if (analyser.ID3v1().VersionID() == 1)
            text += "1.0 ";
        else if (analyser.ID3v1().VersionID() == 2)
            text += "1.1 ";
    } else {
        text += "no ";
    }
    text += " / ";
    if (analyser.ID3v2().Exists()) {
        switch (analyser.ID3v2().VersionID()) {
        case 2:
            text += "2.2 ";
            break;
        case 3:
            text += "2.3 ";
            break;
        case 4:
            text += "2.4 ";
            break;
        default:
            break;
        }
    } else {
        text += "no ";
    }
    return text;
}

} // namespace

TFileInfo MakeFileInfo(const std::string& fileName, const TMPEGaudio& analyser,
                       std::int64_t lyrics3Size)
{
    TFileInfo info;
    info.FileName = fileName;
    info.AudioStart = analyser.FrameHeader().Position;
    info.Valid = analyser.Valid();
    info.VBRFound = analyser.VBR().Found;
    info.Layer = std::string(analyser.Layer());
    info.BitRate = analyser.BitRate();
    info.SampleRate = analyser.SampleRate();
    info.ChannelMode = std::string(analyser.ChannelMode());
    info.Version = std::string(analyser.Version());
    const FrameHeaderRec& frame = analyser.FrameHeader();
    info.Emphasis = std::string(
        frame.EmphasisIndex < EmphasisTexts.size() ? EmphasisTexts[frame.EmphasisIndex] : "");
    info.HasCRC = frame.HasCRC;
    info.Copyrighted = frame.Copyrighted;
    info.IsOriginal = frame.IsOriginal;
    info.Lyrics3Size = lyrics3Size;
    info.FileLength = analyser.FileLength();
    info.Duration = analyser.Duration();
    return info;
}

std::string FormatPlayTime(long double seconds)
{
    // Whole milliseconds, the hours counted on past a day; a negative or unusable duration
    // shows as zero.
    long double milliseconds = std::round(seconds * 1000.0L);
    if (!(milliseconds > 0))
        milliseconds = 0;
    milliseconds = std::min(milliseconds, LargestMilliseconds);
    const auto ms = static_cast<std::int64_t>(milliseconds);
    const std::int64_t hours = ms / 3600000;
    const std::int64_t minutes = ms / 60000 % 60;
    const std::int64_t secs = ms / 1000 % 60;
    return std::to_string(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(secs);
}

std::string FormatSeconds(long double seconds, const std::string& decimalSeparator)
{
    long double hundredths = std::round(std::fabs(seconds) * 100.0L);
    if (!std::isfinite(hundredths))
        hundredths = 0;
    const auto whole = static_cast<std::int64_t>(hundredths / 100.0L);
    const auto fraction =
        static_cast<std::int64_t>(hundredths - static_cast<long double>(whole) * 100.0L);
    std::string text = seconds < 0 && hundredths > 0 ? "-" : "";
    if (whole > 0)
        text += std::to_string(whole);
    return text + decimalSeparator + TwoDigits(fraction);
}

std::vector<std::string> ColumnTexts(const TFileInfo& info)
{
    return {
        std::filesystem::path(info.FileName).filename().string(),
        info.VBRFound ? std::string("VBR") : std::to_string(info.BitRate) + " kbps",
        std::to_string(info.SampleRate),
        info.ChannelMode,
        info.Version + " " + info.Layer,
        std::to_string(info.FileLength / 1024) + " KB",
        FormatPlayTime(info.Duration),
    };
}

std::string StatusLine(const std::vector<TFileInfo>& rows)
{
    long double duration = 0;
    std::int64_t length = 0;
    for (const TFileInfo& row : rows) {
        duration += row.Duration;
        length += row.FileLength;
    }
    return std::to_string(rows.size()) + " Files / " + FormatPlayTime(duration) + " / " +
           std::to_string(length / 1024) + " KB";
}

std::vector<std::string> DetailsLines(const TMPEGaudio& analyser,
                                      const std::string& decimalSeparator)
{
    if (!analyser.Valid())
        return std::vector<std::string>(6, "???");

    const FrameHeaderRec& frame = analyser.FrameHeader();
    const long double duration = analyser.Duration();
    const std::string channelMode(analyser.ChannelMode());
    const std::string sampleRate = std::to_string(analyser.SampleRate());

    std::string flags = "(" + TagVersionText(analyser);
    flags += frame.HasCRC ? ", CRC" : ", No CRC";
    flags += frame.Copyrighted ? ", Copyright" : ", No Copyright";
    flags += frame.IsOriginal ? ", Original" : ", No Original";
    flags += ")";

    std::string param =
        analyser.VBR().Found ? std::string("VBR") : std::to_string(analyser.BitRate()) + " kbps";
    param += ", " + sampleRate + " Hz, " + channelMode + " ";

    return {
        "Duration " + FormatPlayTime(duration) + " / " + FormatSeconds(duration, decimalSeparator) +
            " seconds",
        "MPEG " + std::string(analyser.Version()) + " layer " + std::string(analyser.Layer()),
        flags,
        param,
        "MPEG data = " + std::to_string(analyser.AudioStart()) + " --> " +
            std::to_string(analyser.AudioEnd()),
        "Frame len = " + std::to_string(frame.Size) + ", " + std::to_string(analyser.FrameCount()) +
            " frames",
    };
}

} // namespace varnholt
