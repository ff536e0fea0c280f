/*
 * Copies the results of a finished analysis out of a TMPEGaudio into plain records and turns those
 * records into display text. List rows go from MakeFileInfo to ColumnTexts, and a whole list goes
 * through ListTotals to StatusLine; the panel goes from MakeDetailsInfo to DetailsLines. Both
 * paths format durations with FormatPlayTime, so a play time is cut the same way in both. The
 * functions keep no state between calls and just read the analyser, so the file must be analysed
 * before a record is made.
 */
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
std::string TagVersionText(const DetailsInfo& details)
{
    std::string text = "ID3v.";
    // A tag whose version is not recognised adds nothing here, which differs from the "no " of a
    // missing tag. The number's own blank plus the separator's gives the double blank in "1.1  /
    // ".
    text += details.ID3v1 ? (details.ID3v1Number.empty() ? "" : details.ID3v1Number + " ") : "no ";
    text += " / ";
    text += details.ID3v2 ? (details.ID3v2Number.empty() ? "" : details.ID3v2Number + " ") : "no ";
    return text;
}

// The number of an ID3v1 or ID3v2 tag's version as the flags line shows it.
std::string ID3v1Number(int versionId)
{
    return versionId == 1 ? "1.0" : versionId == 2 ? "1.1" : "";
}

std::string ID3v2Number(int versionId)
{
    // Here the ID is itself the digit behind "2.", so 3 gives "2.3"; ID3v1 IDs count from 1 for
    // "1.0" and need their own mapping.
    return versionId >= 2 && versionId <= 4 ? "2." + std::to_string(versionId) : "";
}

} // namespace

TFileInfo MakeFileInfo(const std::string& fileName, const TMPEGaudio& analyser,
                       std::int64_t lyrics3Size)
{
    TFileInfo info;
    info.FileName = fileName;
    info.AudioStart = analyser.FrameHeader().Position;
    // Validity is recorded but not tested, so the record of an invalid file is filled in as well;
    // MakeDetailsInfo stops early instead.
    info.Valid = analyser.Valid();
    info.VBRFound = analyser.VBR().Found;
    info.Layer = std::string(analyser.Layer());
    info.BitRate = analyser.BitRate();
    info.SampleRate = analyser.SampleRate();
    info.ChannelMode = std::string(analyser.ChannelMode());
    info.Version = std::string(analyser.Version());
    const FrameHeaderRec& frame = analyser.FrameHeader();
    // The index is checked against the table before use; one beyond it gives an empty text.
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
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // becomes zero before the integer cast.
    if (!(milliseconds > 0))
        milliseconds = 0;
    // Brings infinity down to a value the cast can hold.
    milliseconds = std::min(milliseconds, LargestMilliseconds);
    const auto ms = static_cast<std::int64_t>(milliseconds);
    // For 110197 seconds, ms is 110197000: 30 hours, 1836 minutes % 60 = 36, and 110197 seconds %
    // 60 = 37, shown as "30:36:37".
    const std::int64_t hours = ms / 3600000;
    const std::int64_t minutes = ms / 60000 % 60;
    const std::int64_t secs = ms / 1000 % 60;
    return std::to_string(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(secs);
}

std::string FormatSeconds(long double seconds, const std::string& decimalSeparator)
{
    // Rounding to whole hundredths before splitting lets a carry reach the seconds: 0.999 becomes
    // 100 hundredths and shows as "1.00", not ".100".
    long double hundredths = std::round(std::fabs(seconds) * 100.0L);
    if (!std::isfinite(hundredths))
        hundredths = 0;
    const auto whole = static_cast<std::int64_t>(hundredths / 100.0L);
    const auto fraction =
        static_cast<std::int64_t>(hundredths - static_cast<long double>(whole) * 100.0L);
    // The sign depends on the rounded value too: -0.5 gives "-.50", but -0.004 rounds to zero and
    // gives ".00".
    std::string text = seconds < 0 && hundredths > 0 ? "-" : "";
    if (whole > 0)
        text += std::to_string(whole);
    return text + decimalSeparator + TwoDigits(fraction);
}

std::vector<std::string> ColumnTexts(const TFileInfo& info)
{
    // The order must match ColumnHeaders, which is paired with these texts by position. The size
    // is cut to whole KB, so 2047 bytes show as "1 KB".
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

ListTotalsInfo ListTotals(const std::vector<TFileInfo>& rows)
{
    ListTotalsInfo totals;
    totals.Files = rows.size();
    for (const TFileInfo& row : rows) {
        // Unrounded durations are added, so two rows of 1.5 seconds show "0:00:01" each but
        // "0:00:03" in total. Rows that are not valid are counted too.
        totals.Duration += row.Duration;
        totals.Bytes += row.FileLength;
    }
    return totals;
}

std::string StatusLine(const std::vector<TFileInfo>& rows)
{
    const ListTotalsInfo totals = ListTotals(rows);
    // Bytes are summed before the division: two files of 1536 bytes show 1 KB each and 3 KB here.
    return std::to_string(totals.Files) + " Files / " + FormatPlayTime(totals.Duration) + " / " +
           std::to_string(totals.Bytes / 1024) + " KB";
}

DetailsInfo MakeDetailsInfo(const TMPEGaudio& analyser)
{
    DetailsInfo details;
    details.Valid = analyser.Valid();
    // The other fields keep their defaults, so a reader must test Valid first, as DetailsLines
    // does.
    if (!details.Valid)
        return details;
    const FrameHeaderRec& frame = analyser.FrameHeader();
    details.Duration = analyser.Duration();
    details.Version = std::string(analyser.Version());
    details.Layer = std::string(analyser.Layer());
    details.ID3v1 = analyser.ID3v1().Exists();
    details.ID3v1Number = details.ID3v1 ? ID3v1Number(analyser.ID3v1().VersionID()) : "";
    details.ID3v2 = analyser.ID3v2().Exists();
    details.ID3v2Number = details.ID3v2 ? ID3v2Number(analyser.ID3v2().VersionID()) : "";
    details.CRC = frame.HasCRC;
    details.Copyrighted = frame.Copyrighted;
    details.Original = frame.IsOriginal;
    details.VBR = analyser.VBR().Found;
    details.BitRate = analyser.BitRate();
    details.SampleRate = analyser.SampleRate();
    details.ChannelMode = std::string(analyser.ChannelMode());
    details.AudioStart = analyser.AudioStart();
    details.AudioEnd = analyser.AudioEnd();
    details.FrameLength = frame.Size;
    details.Frames = analyser.FrameCount();
    return details;
}

std::vector<std::string> DetailsLines(const DetailsInfo& details,
                                      const std::string& decimalSeparator)
{
    // Six entries, as many as the valid case returns, so callers can rely on the count.
    if (!details.Valid)
        return std::vector<std::string>(6, "???");

    std::string flags = "(" + TagVersionText(details);
    flags += details.CRC ? ", CRC" : ", No CRC";
    flags += details.Copyrighted ? ", Copyright" : ", No Copyright";
    flags += details.Original ? ", Original" : ", No Original";
    flags += ")";

    std::string param =
        details.VBR ? std::string("VBR") : std::to_string(details.BitRate) + " kbps";
    param += ", " + std::to_string(details.SampleRate) + " Hz, " + details.ChannelMode + " ";

    // The two durations round differently: 59.996 seconds reads "0:00:59 / 60.00 seconds", as the
    // play time is cut to whole seconds.
    return {
        "Duration " + FormatPlayTime(details.Duration) + " / " +
            FormatSeconds(details.Duration, decimalSeparator) + " seconds",
        "MPEG " + details.Version + " layer " + details.Layer,
        flags,
        param,
        "MPEG data = " + std::to_string(details.AudioStart) + " --> " +
            std::to_string(details.AudioEnd),
        "Frame len = " + std::to_string(details.FrameLength) + ", " +
            std::to_string(details.Frames) + " frames",
    };
}

std::vector<std::string> DetailsLines(const TMPEGaudio& analyser,
                                      const std::string& decimalSeparator)
{
    return DetailsLines(MakeDetailsInfo(analyser), decimalSeparator);
}

} // namespace varnholt
