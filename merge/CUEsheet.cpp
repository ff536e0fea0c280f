/*
 * Writes CUE sheets and reads them. For writing, all tracks are added first, since TimeByEnds and
 * SetPregaps match their lists to the tracks by count; Text then adds up the play times into start
 * times, and SaveToFile stores the result. For reading, LoadCueSheet hands the bytes to
 * ParseCueSheet, which splits each line into words and remembers what it has seen so far; the
 * first problem found ends the reading with a record that holds an error alone. Both directions
 * count 75 frames a second.
 */
#include "merge/CUEsheet.h"

#include "formats/FileReplacement.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>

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
        // Unsigned, because a negative char would pass the test for control characters below and
        // turn the bytes of non-ASCII letters into spaces.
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
    // Infinity gets past the test above and is caught here. The cap also keeps the casts to long
    // long below within range.
    if (seconds > LargestCueSeconds)
        seconds = LargestCueSeconds;

    auto minutes = static_cast<long long>(seconds / 60);
    const long double rest = seconds - 60.0L * static_cast<long double>(minutes);
    auto wholeSeconds = static_cast<long long>(rest);
    // Hundredths of the second, halves to the even neighbour (the default rounding mode).
    const long long hundredths =
        std::llrint((rest - static_cast<long double>(wholeSeconds)) * 100.0L);
    // For 83.456 seconds: minute 1, second 23 and 46 hundredths; 46 * 75 / 100 is cut from 34.5 to
    // 34, giving "01:23:34".
    long long frames = hundredths * 75 / 100;
    // A fraction of .995 or more rounds to 100 hundredths: 75 frames is the next second.
    if (frames >= 75) {
        frames -= 75;
        // The carry can reach the minutes: 59.996 seconds gives 100 hundredths and so 75 frames,
        // and is written as "01:00:00".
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
    // Ends at 441000 and 1323000 with 44100 ticks a second give play times of 10 and 20 seconds,
    // in place of those passed to AddTrack.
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
    // The play times stay as they are: the pause is taken as the closing part of the track before,
    // not as extra time.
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
        // The first track has none before it to hold a pause. A pregap longer than the start gives
        // a negative time, which FormatCueTime writes as 00:00:00.
        if (track.Pregap > 0 && number > 1)
            text += "    INDEX 00 " + FormatCueTime(start - track.Pregap) + LineEnd;
        text += "    INDEX 01 " + FormatCueTime(start) + LineEnd;
        // Added after the track's own INDEX 01, so play times of 10 and 20 seconds put the third
        // track at 30; the last track's play time appears nowhere in the sheet.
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

namespace {

// The words of a sheet's line: plain words, and quoted texts without their quotes.
std::vector<std::string> CueWords(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            // A quote left open runs to the end of the line, and i then lies past the end, which
            // stops the loop. An empty pair of quotes still gives a word, so an empty title keeps
            // its place.
            const std::size_t stop = end == std::string_view::npos ? line.size() : end;
            word = line.substr(i + 1, stop - i - 1);
            i = stop + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<std::int64_t> CueNumber(std::string_view digits)
{
    // At most twelve digits keep the frame count in ParseCueTime, minutes * 60 * 75, far inside 64
    // bits. A sign is refused below like any other character that is no digit.
    if (digits.empty() || digits.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<std::int64_t> ParseCueTime(std::string_view text)
{
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const std::string_view secondsText = text.substr(first + 1, second - first - 1);
    // A third colon ends up in this part, where CueNumber refuses it.
    const std::string_view framesText = text.substr(second + 1);
    const std::optional<std::int64_t> minutes = CueNumber(text.substr(0, first));
    const std::optional<std::int64_t> seconds = CueNumber(secondsText);
    const std::optional<std::int64_t> frames = CueNumber(framesText);
    if (!minutes || !seconds || !frames || secondsText.size() > 2 || framesText.size() > 2 ||
        *seconds >= 60 || *frames >= 75)
        return std::nullopt;
    // "01:23:34" gives (60 + 23) * 75 + 34 = 6259 frames.
    return (*minutes * 60 + *seconds) * 75 + *frames;
}

CueSheetReadRec ParseCueSheet(std::string_view text)
{
    CueSheetReadRec sheet;
    const auto fail = [](std::size_t line, const std::string& why) {
        CueSheetReadRec failed;
        failed.Error = "line " + std::to_string(line) + ": " + why;
        return failed;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    bool haveFile = false;
    // Starts true so that the first TRACK passes the check for a track left without INDEX 01.
    bool haveIndex = true;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string> words = CueWords(line);
        if (words.empty())
            continue;
        std::string command = words[0];
        for (char& c : command)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        const std::string argument = words.size() > 1 ? words[1] : std::string();
        if (command == "FILE") {
            if (haveFile)
                return fail(lineNumber, "a second FILE line (a sheet of one file is read)");
            haveFile = true;
            sheet.FileName = argument;
        } else if (command == "TRACK") {
            if (!haveFile)
                return fail(lineNumber, "TRACK before the FILE line");
            if (!haveIndex)
                return fail(lineNumber, "the track before has no INDEX 01");
            const std::optional<std::int64_t> number = CueNumber(argument);
            // The limit makes the value fit an int. The order of the numbers and repeats among
            // them are not checked.
            if (!number || *number > 99999)
                return fail(lineNumber, "TRACK \"" + argument + "\" is no track number");
            CueTrackRec track;
            track.Number = static_cast<int>(*number);
            sheet.Tracks.push_back(track);
            haveIndex = false;
        } else if (command == "TITLE" || command == "PERFORMER") {
            // Before the first TRACK these lines describe the sheet, after it the latest track; a
            // repeated line replaces the earlier text.
            std::string& field = sheet.Tracks.empty()
                                     ? (command == "TITLE" ? sheet.Title : sheet.Performer)
                                     : (command == "TITLE" ? sheet.Tracks.back().Title
                                                           : sheet.Tracks.back().Performer);
            field = argument;
        } else if (command == "INDEX" && !sheet.Tracks.empty() && CueNumber(argument) == 1) {
            // Both "1" and "01" come here, as the index is compared as a number. A missing time
            // becomes an empty text, which ParseCueTime refuses.
            const std::string time = words.size() > 2 ? words[2] : std::string();
            const std::optional<std::int64_t> start = ParseCueTime(time);
            if (!start)
                return fail(lineNumber, "INDEX 01 \"" + time + "\" is no time mm:ss:ff");
            // The track before has its start by now, since a TRACK line is refused until the
            // previous track has its INDEX 01. Equal starts are let through.
            if (sheet.Tracks.size() > 1 &&
                *start < sheet.Tracks[sheet.Tracks.size() - 2].StartFrames)
                return fail(lineNumber, "INDEX 01 " + time + " lies before the track before");
            sheet.Tracks.back().StartFrames = *start;
            haveIndex = true;
        }
    }
    if (!haveFile)
        return fail(lineNumber, "no FILE line");
    if (sheet.Tracks.empty())
        return fail(lineNumber, "no TRACK");
    if (!haveIndex)
        return fail(lineNumber, "the last track has no INDEX 01");
    return sheet;
}

CueSheetReadRec LoadCueSheet(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    // An empty file sets the fail flag on text and not on in, so it goes on to the parser and is
    // refused there for its missing FILE line.
    if (!in || in.bad()) {
        CueSheetReadRec failed;
        failed.Error = "cannot be read";
        return failed;
    }
    return ParseCueSheet(text.str());
}

} // namespace varnholt
