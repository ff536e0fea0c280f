#pragma once
// The ID3v2 tag at the start of a file: a small reader of versions 2.2, 2.3 and 2.4 that keeps
// sixteen known frames, and a writer of ID3v2.3 tags (in place or through a temporary file).
// Texts are UTF-8 in memory.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnholt {

inline constexpr std::size_t FrameSlotCount = 16;
extern const std::array<std::string_view, FrameSlotCount> FrameIDsV23;
extern const std::array<std::string_view, FrameSlotCount> FrameIDsV22;

// Work record for one file, shared by the reader and the writer. The first five fields are the
// 10-byte header image as it stands in the file.
struct TagInfo {
    std::array<std::uint8_t, 3> Identifier{};
    std::uint8_t MajorVersion = 0;
    std::uint8_t RevisionNumber = 0;
    std::uint8_t HeaderFlags = 0;
    std::array<std::uint8_t, 4> SizeBytes{};
    std::int64_t FileBytes = 0;
    std::array<std::string, FrameSlotCount> FrameTexts; // raw frame content; empty = none
    bool RewriteFile = false;                            // writer only
    std::int32_t PaddingBytes = 0;                       // writer only
};

class TID3v2 {
public:
    TID3v2();

    // Back to the cleared state: no tag, version 0, size 0, track 0, empty texts.
    void Clear();

    // Reads the tag at the start of the file. False only when the first 10 bytes cannot be
    // read (object cleared); true otherwise, tag or no tag (`Exists` tells).
    bool LoadFromFile(const std::string& fileName);
    // Writes the fields as an ID3v2.3 tag at the start of the file, replacing an existing tag;
    // everything behind the old tag stays byte for byte. True when stored; the object is not
    // changed and on failure the file keeps its old content.
    bool SaveToFile(const std::string& fileName) const;

    bool Exists() const { return m_exists; }
    std::uint8_t VersionID() const { return m_versionID; }
    std::int32_t Size() const { return m_size; }
    const std::string& Title() const { return m_title; }
    const std::string& Artist() const { return m_artist; }
    const std::string& Album() const { return m_album; }
    std::uint16_t Track() const { return m_track; }
    const std::string& Year() const { return m_year; }
    const std::string& Genre() const { return m_genre; }
    const std::string& Comment() const { return m_comment; }
    const std::string& Composer() const { return m_composer; }
    const std::string& EncodedBy() const { return m_encodedBy; }
    const std::string& Copyright() const { return m_copyright; }
    const std::string& Language() const { return m_language; }
    const std::string& Link() const { return m_link; }

    // Text writes drop leading and trailing bytes of value 32 or less.
    void SetTitle(std::string_view text);
    void SetArtist(std::string_view text);
    void SetAlbum(std::string_view text);
    void SetYear(std::string_view text);
    void SetGenre(std::string_view text);
    void SetComment(std::string_view text);
    void SetTrack(std::uint16_t track) { m_track = track; }

private:
    bool m_exists = false;
    std::uint8_t m_versionID = 0;
    std::int32_t m_size = 0;
    std::string m_title;
    std::string m_artist;
    std::string m_album;
    std::uint16_t m_track = 0;
    std::string m_year;
    std::string m_genre;
    std::string m_comment;
    std::string m_composer;
    std::string m_encodedBy;
    std::string m_copyright;
    std::string m_language;
    std::string m_link;
};

} // namespace varnholt
