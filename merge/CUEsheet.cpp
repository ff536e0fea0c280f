#include "merge/CUEsheet.h"

#include "formats/FileReplacement.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>

namespace varnholt {

namespace {

constexpr const char* LineEnd = "\r\n";

// Larger start times (more than 31,000 years) are written as this many seconds.
constexpr long double LargestCueSeconds = 1e12L;

} // namespace

std::string CueText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            out += ' ';
            if (c1)
                ++i;
        } else if (byte == '"') {
            out += '\'';
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string FormatCueTime(long double seconds)
{
    // A negative start (an input whose analysis gave a negative play time) or no number at all
    // is written as the start of the file.
    if (!(seconds >= 0))
        seconds = 0;
    if (seconds > LargestCueSeconds)
        seconds = LargestCueSeconds;

    auto minutes = static_cast<long long>(seconds / 60);
    const long double rest = seconds - 60.0L * static_cast<long double>(minutes);
    auto wholeSeconds = static_cast<long long>(rest);
    // Hundredths of the second, halves to the even neighbour (the default rounding mode).
    const long long hundredths =
        std::llrint((rest - static_cast<long double>(wholeSeconds)) * 100.0L);
    long long frames = hundredths * 75 / 100;
    // A fraction of .995 or more rounds to 100 hundredths: 75 frames is the next second.
    if (frames >= 75) {
        frames -= 75;
        if (++wholeSeconds == 60) {
            wholeSeconds = 0;
            ++minutes;
        }
    }

    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", minutes, wholeSeconds, frames);
    return text;
}

void TCueSheet::Clear()
{
    FileName.clear();
    Performer.clear();
    Title.clear();
    m_tracks.clear();
}

void TCueSheet::AddTrack(const std::string& title, const std::string& performer,
                         long double duration)
{
    m_tracks.push_back(TrackRec{title, performer, duration, 0});
}

void TCueSheet::TimeByEnds(const std::vector<std::int64_t>& endTicks, std::int64_t ticksPerSecond)
{
    if (endTicks.size() != m_tracks.size() || ticksPerSecond <= 0)
        return;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        m_tracks[i].Duration = static_cast<long double>(endTicks[i] - start) /
                               static_cast<long double>(ticksPerSecond);
        start = endTicks[i];
    }
}

void TCueSheet::SetPregaps(const std::vector<std::int64_t>& pauseTicks, std::int64_t ticksPerSecond)
{
    if (pauseTicks.size() != m_tracks.size() || ticksPerSecond <= 0)
        return;
    for (std::size_t i = 0; i < m_tracks.size(); ++i)
        m_tracks[i].Pregap =
            static_cast<long double>(pauseTicks[i]) / static_cast<long double>(ticksPerSecond);
}

std::string TCueSheet::Text() const
{
    std::string text;
    text += "TITLE     \"" + CueText(Title) + "\"" + LineEnd;
    text += "PERFORMER \"" + CueText(Performer) + "\"" + LineEnd;
    text += "FILE \"" + CueText(FileName) + "\" MP3" + LineEnd;
    // The running start is kept as a double; each play time is added in extended precision.
    double start = 0;
    int number = 0;
    for (const auto& track : m_tracks) {
        ++number;
        text += "  TRACK " + std::to_string(number) + " AUDIO" + LineEnd;
        text += "    TITLE \"" + CueText(track.Title) + "\"" + LineEnd;
        text += "    PERFORMER \"" + CueText(track.Performer) + "\"" + LineEnd;
        if (track.Pregap > 0 && number > 1)
            text += "    INDEX 00 " + FormatCueTime(start - track.Pregap) + LineEnd;
        text += "    INDEX 01 " + FormatCueTime(start) + LineEnd;
        start = static_cast<double>(static_cast<long double>(start) + track.Duration);
    }
    return text;
}

bool TCueSheet::SaveToFile(const std::string& fileName, std::string* reason) const
{
    const std::string text = Text();
    return ReplaceFileContents(fileName,
                               std::span<const std::uint8_t>(
                                   reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               reason);
}

} // namespace varnholt
