#pragma once
// The 128-byte ID3v1 tag at the end of a file: read, remove and save, and the table of the
// 148 genre names. Texts are UTF-8 in memory and ISO-8859-1 on disk.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnholt {

inline constexpr std::size_t GenreCount = 148;
extern const std::array<std::string_view, GenreCount> GenreNames;

inline constexpr std::size_t ID3v1TagSize = 128;

// 1 (ID3v1.0) or 2 (ID3v1.1) for a 128-byte tag block, by its bytes 125 and 126.
std::uint8_t DetectVersion(std::span<const std::uint8_t, ID3v1TagSize> block);

class TID3v1 {
public:
    TID3v1();

    // Back to the cleared state: no tag, version 1, empty texts, track 0, genre 255.
    void Clear();

    // Reads the last 128 bytes of the file. True when they could be read, tag or not (`Exists`
    // tells); false otherwise, the object then cleared.
    bool LoadFromFile(const std::string& fileName);
    // Cuts an existing tag off the file; true when the file has no tag or it was removed.
    bool RemoveFromFile(const std::string& fileName) const;
    // Writes the fields as a tag at the end of the file, replacing an existing tag. True when
    // written; the object is not changed.
    bool SaveToFile(const std::string& fileName) const;

    // Decodes a 128-byte block into the fields (the same steps as LoadFromFile after the read).
    void LoadFromBlock(std::span<const std::uint8_t, ID3v1TagSize> block);
    // The 128 bytes SaveToFile writes.
    std::array<std::uint8_t, ID3v1TagSize> BuildBlock() const;

    bool Exists() const { return m_exists; }
    std::uint8_t VersionID() const { return m_versionID; }
    const std::string& Title() const { return m_title; }
    const std::string& Artist() const { return m_artist; }
    const std::string& Album() const { return m_album; }
    const std::string& Year() const { return m_year; }
    const std::string& Comment() const { return m_comment; }
    std::uint8_t Track() const { return m_track; }
    std::uint8_t GenreID() const { return m_genreID; }

    // Text writes drop trailing bytes of value 32 or less, then keep the first 30 characters
    // (4 for the year): one character per ISO-8859-1 byte on disk. A character ISO-8859-1 cannot
    // hold is stored as '?' right away, so a field reads back as it will be written.
    void SetTitle(std::string_view text);
    void SetArtist(std::string_view text);
    void SetAlbum(std::string_view text);
    void SetYear(std::string_view text);
    void SetComment(std::string_view text);
    void SetTrack(std::uint8_t track) { m_track = track; }
    void SetGenreID(std::uint8_t genreID) { m_genreID = genreID; }

private:
    bool m_exists = false;
    std::uint8_t m_versionID = 1;
    std::string m_title;
    std::string m_artist;
    std::string m_album;
    std::string m_year;
    std::string m_comment;
    std::uint8_t m_track = 0;
    std::uint8_t m_genreID = 255;
};

} // namespace varnholt
