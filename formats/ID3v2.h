#pragma once
// The ID3v2 tag at the start of a file: a small reader of versions 2.2, 2.3 and 2.4 that keeps
// sixteen known frames, and a writer of ID3v2.3 tags (in place or through a temporary file).
// Texts are UTF-8 in memory.

#include "formats/ByteReader.h"
#include "formats/ID3v2Pictures.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

class TReadFile;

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
    bool RewriteFile = false;                           // writer only
    std::int32_t PaddingBytes = 0;                      // writer only
    std::string ExtraFrames; // writer only: whole frames written behind the slots' frames
    std::span<const PictureInfo> Pictures; // writer only: one "APIC" frame each, behind those
};

// One chapter of the output: its title and its play time from the start of the audio.
struct ChapterInfo {
    std::string Title;
    std::uint32_t StartMs = 0;
    std::uint32_t EndMs = 0;
};

// The chapter frames of an ID3v2.3 tag (Chapter Frame Addendum), header included: one "CHAP"
// frame per chapter with element ID "chp<n>", start and end time, both byte offsets 0xFFFFFFFF
// (the times count) and a "TIT2" sub-frame with the title (encoded as the main title; none for
// an empty title); then a top-level, ordered "CTOC" frame "toc" listing them. More than 255
// chapters are listed by ordered "CTOC" frames "toc<n>" of up to 255 each, which "toc" lists.
// Empty for no chapters.
std::string BuildChapterFrames(const std::vector<ChapterInfo>& chapters);

// A user text ("TXXX") frame's description and value.
struct UserTextInfo {
    std::string Description;
    std::string Value;
};

// The user text frames of an ID3v2.3 tag, header included, one per entry, each encoded as the
// main title is. Empty for no entries.
std::string BuildUserTextFrames(const std::vector<UserTextInfo>& texts);

// Bytes 0 to 9 of the file into the header image (zero bytes where the file is shorter) and the
// file's length into `FileBytes`. True when all 10 bytes were read. The other forms read an open
// file and a file image held in memory.
bool ReadHeader(const std::string& fileName, TagInfo& tag);
bool ReadHeader(const TReadFile& file, TagInfo& tag);
bool ReadHeader(Bytes file, TagInfo& tag);

// Total tag length from the header image: the size bytes as 7-bit digits (top bits not masked),
// plus 10 for the header and 10 more for a footer (flag 0x10); 0 when that exceeds `FileBytes`.
std::int32_t GetTagSize(const TagInfo& tag);

// The frame loops of version 3/4 and of version 2 tags: fill `FrameTexts` from offset 10 (behind
// an extended header) up to the tag's end. Unsynchronisation is undone (versions 2 and 3: the
// tag's flag, the whole frame area; version 4: the tag's or the frame's flag, each frame's data),
// compressed and encrypted frames are skipped, a group ID and a data-length indicator are taken
// off the data. Each kept frame's content is cut or zero-filled to 500 bytes. A read error,
// padding, a frame size of 2^31 or more, a truncated frame or an extended header that cannot be
// right ends the loop quietly; the slots filled so far stay. The other forms read an open file
// and a file image held in memory.
void ReadFramesV23(const std::string& fileName, TagInfo& tag);
void ReadFramesV23(const TReadFile& file, TagInfo& tag);
void ReadFramesV23(Bytes file, TagInfo& tag);
void ReadFramesV22(const std::string& fileName, TagInfo& tag);
void ReadFramesV22(const TReadFile& file, TagInfo& tag);
void ReadFramesV22(Bytes file, TagInfo& tag);

// Puts a frame's content into the slot whose ID (by `tag.MajorVersion`) equals `frameID`, when
// its encoding byte is 0 to 3; otherwise the slots stay as they were. A later frame replaces an
// earlier one, except that a comment with a description never replaces one without.
void StoreFrame(std::string_view frameID, std::string_view content, TagInfo& tag);

// Slot content (encoding byte first) to UTF-8 without leading and trailing characters of value
// 32 or less: 0 ISO-8859-1 (inner zero bytes kept), 1 UTF-16 with byte-order mark, 2 UTF-16
// big-endian, 3 UTF-8; UTF-16 text ends at its first zero unit.
std::string DecodeText(std::string_view content);
// The decoded text up to its first "/" as a signed number; 0 when it is none.
std::int32_t ParseTrack(std::string_view content);
// The decoded text behind its last ")". A text made of references alone gives the name of the
// last one: "(n)" with n up to 147 a genre name, "(RX)" "Remix", "(CR)" "Cover". A number alone
// up to 147 (behind the references or without them) gives that genre's name.
std::string StripGenreRefs(std::string_view content);
// Version 4 text frames hold several values separated by a zero byte (a zero unit in UTF-16):
// each value decoded as DecodeText does (and for a genre as StripGenreRefs does), empty ones
// left out, the rest joined by " / ".
std::string DecodeTextList(std::string_view content);
std::string GenreList(std::string_view content);
// The decoded text behind the description (and the 3-byte language code before it, when
// `hasLanguage`) of a comment or link frame.
std::string TextAfterDescription(std::string_view content, bool hasLanguage);

// A tag in the pieces it is written from: `Front` (the header, the slots' frames and the extra
// frames), then one "APIC" frame per picture (its header and the picture's `Head`, then the
// picture's data), then `Padding` zero bytes. Written so, the pictures' data is never copied.
struct TagPiecesRec {
    std::vector<std::uint8_t> Front; // empty when the tag does not fit the header
    std::vector<PictureInfo> Pictures;
    std::size_t Padding = 0;
    // The tag's length in bytes.
    std::size_t Length() const;
};

// Writer steps. `BuildHeader` computes the new size, `RewriteFile` and `PaddingBytes` from the
// slot contents (each the frame content, encoding byte first) and the old header image, and
// puts the new header into the image. `WriteTag` builds the tag and stores it in place or by a
// rewrite. `BuildTagBytes` runs `BuildHeader` and returns the whole tag (empty when its size
// does not fit the header). `WriteTagInPlace` writes the tag over the file's first bytes;
// `RewriteWithTag` puts the tag in front of everything behind the old tag through a new
// temporary file beside it (formats/FileReplacement.h), renamed over the file (through a symbolic
// link only where that unit's rule trusts the link: over the file it leads to; any other link
// fails the rewrite); on failure the file keeps its old content and no temporary file stays.
void BuildHeader(TagInfo& tag);
std::vector<std::uint8_t> BuildTagBytes(TagInfo& tag);
// BuildTagBytes in pieces (`Front` empty when the tag does not fit).
TagPiecesRec BuildTagPieces(TagInfo& tag);
// Hands the tag's bytes to `write` piece by piece, in order, the pictures' data straight from
// the pictures; false as soon as `write` returns false.
bool WriteTagPieces(const TagPiecesRec& tag, const std::function<bool(Bytes)>& write);
// Pads a tag made by BuildTagBytes with zero bytes to `length` and sets its header's size to
// match; false, the tag unchanged, when it is longer than that or `length` does not fit.
bool PadTagBytes(std::vector<std::uint8_t>& tag, std::size_t length);
// The same for a tag in pieces: the padding grows.
bool PadTagPieces(TagPiecesRec& tag, std::size_t length);
bool WriteTag(const std::string& fileName, TagInfo& tag);
bool WriteTagInPlace(const std::string& fileName, Bytes tagBytes);
bool RewriteWithTag(const std::string& fileName, Bytes tagBytes);

class TID3v2 {
public:
    TID3v2();

    // Back to the cleared state: no tag, version 0, size 0, track 0, empty texts.
    void Clear();

    // Reads the tag at the start of the file. False only when the first 10 bytes cannot be
    // read (object cleared); true otherwise, tag or no tag (`Exists` tells).
    bool LoadFromFile(const std::string& fileName);
    // The same over an open file.
    bool LoadFromFile(const TReadFile& file);
    // The same over a file image held in memory (the whole file, or at least its tag).
    bool LoadFromBlock(Bytes file);
    // Writes the fields (and the chapters behind them) as an ID3v2.3 tag at the start of the
    // file, replacing an existing tag; everything behind the old tag stays byte for byte. True when
    // stored; the object is not changed and on failure the file keeps its old content.
    bool SaveToFile(const std::string& fileName) const;
    // The tag SaveToFile puts in front of a file that has no ID3v2 tag (padded to 4096 bytes when
    // the frames need less); empty when it is too large for an ID3v2 tag. Chapter times do not
    // change its length.
    std::vector<std::uint8_t> NewTagBytes() const;
    // The same tag in pieces (see TagPiecesRec), for writing it without a copy of its pictures.
    TagPiecesRec NewTagPieces() const;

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
    // The chapters written with the tag (none after Clear; the reader keeps none).
    void SetChapters(std::vector<ChapterInfo> chapters) { m_chapters = std::move(chapters); }
    const std::vector<ChapterInfo>& Chapters() const { return m_chapters; }
    // User text frames written behind the chapters; only the writer takes them.
    void SetUserTexts(std::vector<UserTextInfo> texts) { m_userTexts = std::move(texts); }
    const std::vector<UserTextInfo>& UserTexts() const { return m_userTexts; }
    // The attached pictures written with the tag, each as an "APIC" frame around its body as it
    // stands (none after Clear; the reader keeps none, see LoadPicturesFromFile).
    void SetPictures(std::vector<PictureInfo> pictures) { m_pictures = std::move(pictures); }
    const std::vector<PictureInfo>& Pictures() const { return m_pictures; }

private:
    // The slots and chapter frames SaveToFile writes.
    void FillSlots(TagInfo& tag) const;
    // Takes `Exists`, `VersionID` and `Size` from the header image; true when frames follow.
    bool TakeHeader(const TagInfo& tag);
    // Fills the fields from the slots.
    void TakeFrames(const TagInfo& tag);
    // LoadFromFile and LoadFromBlock over an open file or a file image.
    template <typename Input> bool Load(const Input& input);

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
    std::vector<ChapterInfo> m_chapters;
    std::vector<UserTextInfo> m_userTexts;
    std::vector<PictureInfo> m_pictures;
};

} // namespace varnholt
