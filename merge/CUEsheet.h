#pragma once
// A CUE sheet with one track per input: each track's INDEX 01 is the sum of the play times
// of the tracks before it. Texts are written as the UTF-8 bytes they hold, cleaned so that each
// quoted field stays on its line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

struct TrackRec {
    std::string Title;
    std::string Performer;
    long double Duration = 0; // seconds
    long double Pregap = 0;   // seconds of pause in front of its audio, ending the track before
};

// A text as a quoted CUE field can hold it: line breaks and other control characters (C0, DEL,
// C1) become a space, a double quote becomes a single quote; all else stays byte for byte.
std::string CueText(std::string_view text);

// "mm:ss:ff" (minutes not limited, 75 frames a second) for a start time in seconds.
std::string FormatCueTime(long double seconds);

class TCueSheet {
public:
    TCueSheet() = default;

    void Clear();
    void AddTrack(const std::string& title, const std::string& performer, long double duration);
    // Times the tracks by the play time at each one's end (`endTicks`, from the output's start,
    // `ticksPerSecond` a second); nothing changes unless there is one end per track.
    void TimeByEnds(const std::vector<std::int64_t>& endTicks, std::int64_t ticksPerSecond);
    // Marks, per track, the last `pauseTicks` of the track before it as its pregap: an INDEX 00
    // line that far in front of its INDEX 01; nothing changes unless there is one entry per
    // track.
    void SetPregaps(const std::vector<std::int64_t>& pauseTicks, std::int64_t ticksPerSecond);
    // The sheet's text, every line ending in CR LF; every text in it passed through CueText.
    std::string Text() const;
    // Replaces the file with Text() in one step (a temporary file renamed over it); true when
    // the new sheet is in place. On failure the old file is unchanged and `reason` (when given)
    // holds the system's text.
    bool SaveToFile(const std::string& fileName, std::string* reason = nullptr) const;

    std::string FileName;
    std::string Performer;
    std::string Title;
    const std::vector<TrackRec>& Tracks() const { return m_tracks; }

private:
    std::vector<TrackRec> m_tracks;
};

// One track of a CUE sheet as read: its number, texts and its INDEX 01 in CD frames (75 a
// second) from the start of the file.
struct CueTrackRec {
    int Number = 0;
    std::string Title;
    std::string Performer;
    std::int64_t StartFrames = 0;
};

// A CUE sheet as read: the one file it names and its tracks in sheet order. On failure Error
// says why, with the line ("line 7: INDEX 01 \"1:2:3\" is no time mm:ss:ff"), and nothing else
// is set.
struct CueSheetReadRec {
    std::string Error;
    std::string FileName; // as written in the sheet's FILE line
    std::string Title;
    std::string Performer;
    std::vector<CueTrackRec> Tracks;
    bool Ok() const { return Error.empty(); }
};

// "mm:ss:ff" as CD frames; minutes of any number of digits, seconds below 60, frames below 75.
std::optional<std::int64_t> ParseCueTime(std::string_view text);

// Reads a sheet's text (UTF-8, a byte-order mark and CR LF or LF line ends allowed): FILE,
// TRACK, TITLE, PERFORMER and INDEX 01 lines; other commands and INDEX 00 are passed over.
// Refused: no FILE line or more than one, no track, a track without INDEX 01, tracks whose
// starts fall, a time that is none.
CueSheetReadRec ParseCueSheet(std::string_view text);
// The same for a file; a file that cannot be read is an error that says so.
CueSheetReadRec LoadCueSheet(const std::string& fileName);

} // namespace varnholt
