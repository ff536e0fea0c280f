/*
 * Converts between the fixed 128-byte tag block at a file's end and a set of UTF-8 fields. Loading
 * reads the block, checks its identifier, tells the two layouts apart and decodes each field;
 * saving builds a block from the fields, cuts off an old tag and appends the new one. Saving
 * leaves the fields as they are. Files are reached through small helpers that each take the file
 * name, so nothing stays open between the steps.
 */
#include "formats/ID3v1.h"

#include "formats/ByteReader.h"
#include "formats/FileAccess.h"
#include "formats/TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace varnholt {

namespace {

// clang-format off
constexpr auto GenreNameList = std::to_array<std::string_view>({
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progessive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Trash Metal", "Anime", "JPop", "Synthpop",
});
// clang-format on
static_assert(GenreNameList.size() == GenreCount);

} // namespace

// The position in the table is the genre number stored in a tag (0 is Blues, 17 is Rock), so
// entries must keep their order. The static_assert notices a lost or added entry but not a swapped
// pair.
const std::array<std::string_view, GenreCount> GenreNames = GenreNameList;

namespace {

using TagBlock = std::array<std::uint8_t, ID3v1TagSize>;

// Layout of the 128-byte tag: offset and width of each field.
constexpr std::size_t IdentifierOffset = 0;
// Each field starts where the one before it ends: 3 + 30 = 33, 33 + 30 = 63, 63 + 30 = 93, 93 + 4
// = 97, and a full comment reaches 97 + 30 = 127, the genre byte.
constexpr std::size_t TitleOffset = 3;
constexpr std::size_t ArtistOffset = 33;
constexpr std::size_t AlbumOffset = 63;
constexpr std::size_t YearOffset = 93;
constexpr std::size_t CommentOffset = 97;
constexpr std::size_t TrackMarkerOffset = 125; // ID3v1.1: zero byte in front of the track
constexpr std::size_t TrackOffset = 126;
constexpr std::size_t GenreOffset = 127;
constexpr std::size_t TextWidth = 30;
constexpr std::size_t YearWidth = 4;
// 97 + 28 = 125, so the short comment stops right in front of the track marker.
constexpr std::size_t ShortCommentWidth = 28; // ID3v1.1
constexpr std::string_view Identifier = "TAG";

constexpr auto TagLength = static_cast<std::int64_t>(ID3v1TagSize);

// Drops every trailing byte of value 32 or less (blanks, control characters, zero bytes).
std::string_view TrimTrailing(std::string_view text)
{
    std::size_t end = text.size();
    // Without the cast, a platform with signed char would see bytes from 0x80 up, such as an
    // accented letter, as negative and trim them too.
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(0, end);
}

// A text field of the block: it ends at its first zero byte (taggers leave old bytes behind it),
// is trimmed at the byte level and converted to UTF-8.
std::string FieldText(std::span<const std::uint8_t, ID3v1TagSize> block, std::size_t offset,
                      std::size_t width)
{
    const std::optional<std::string> raw = ReadRaw(block, offset, width);
    if (!raw)
        return {};
    // Without a zero byte, find gives npos and the whole width is kept. The cut comes before the
    // trim, so "Abba  " followed by a zero byte and old text becomes "Abba".
    const std::string_view text = std::string_view(*raw).substr(0, raw->find('\0'));
    return Latin1ToUtf8(TrimTrailing(text));
}

// The stored form of a text written to a field: trimmed, reduced to what ISO-8859-1 can hold
// (anything else becomes '?'), cut to `width` characters, back in UTF-8.
std::string FitField(std::string_view text, std::size_t width)
{
    // The cut is made in ISO-8859-1, where a character is one byte, so it cannot split a UTF-8
    // sequence: 31 times "é" is 62 bytes in UTF-8, 31 here, and 30 characters remain.
    std::string latin1 = Utf8ToLatin1(TrimTrailing(text));
    if (latin1.size() > width)
        latin1.resize(width);
    return Latin1ToUtf8(latin1);
}

// Writes at most `width` bytes, so a long text cannot run into the next field. Bytes behind a
// shorter text are left as they were, which is why BuildBlock starts from a zeroed block.
void PutField(TagBlock& block, std::size_t offset, std::size_t width, std::string_view utf8)
{
    const std::string latin1 = Utf8ToLatin1(utf8);
    const std::size_t count = std::min(latin1.size(), width);
    for (std::size_t i = 0; i < count; ++i)
        block[offset + i] = static_cast<std::uint8_t>(latin1[i]);
}

// Makes the file writable by its owner so that a read-only file can be tagged; the outcome is
// left to the write that follows.
void ClearFileAttributes(const std::string& fileName)
{
    std::error_code ec;
    std::filesystem::permissions(fileName, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
}

// Copies the last 128 bytes of the file into `block`.
bool ReadTagBytes(const std::string& fileName, TagBlock& block)
{
    TReadFile file;
    // A file shorter than a tag counts as a failed read, and LoadFromFile, RemoveFromFile and
    // SaveToFile all pass that on as false.
    if (!file.Open(fileName) || file.Length() < TagLength)
        return false;
    return file.ReadExact(file.Length() - TagLength, block);
}

// Shortens the file by 128 bytes.
bool CutTagBytes(const std::string& fileName)
{
    ClearFileAttributes(fileName);
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(fileName, ec);
    // The lengths are unsigned, so a shorter file has to be turned away before the subtraction,
    // which would wrap around to a huge size.
    if (ec || length < ID3v1TagSize)
        return false;
    std::filesystem::resize_file(fileName, length - ID3v1TagSize, ec);
    return !ec;
}

// Appends the 128-byte block to the existing file.
bool AppendTagBytes(const std::string& fileName, const TagBlock& block)
{
    ClearFileAttributes(fileName);
    // Opening for input and output keeps the existing content and fails when the file is missing;
    // output alone would truncate it.
    std::fstream out(fileName, std::ios::binary | std::ios::in | std::ios::out);
    if (!out)
        return false;
    out.seekp(0, std::ios::end);
    out.write(reinterpret_cast<const char*>(block.data()), TagLength);
    // Closing writes out what the stream still buffers, so the state is tested only afterwards; a
    // full disk may show up no earlier than here.
    out.close();
    return !out.fail();
}

} // namespace

std::uint8_t DetectVersion(std::span<const std::uint8_t, ID3v1TagSize> block)
{
    const std::uint8_t marker = block[TrackMarkerOffset];
    const std::uint8_t track = block[TrackOffset];
    // A zero marker with track 5 gives 2. Two zero bytes are the fill behind a short comment and
    // two blanks the fill of a blank-padded one, so both give 1, as does any other marker, which
    // is comment text.
    if ((marker == 0 && track != 0) || (marker == ' ' && track != ' '))
        return 2;
    return 1;
}

TID3v1::TID3v1()
{
    Clear();
}

void TID3v1::Clear()
{
    m_exists = false;
    m_versionID = 1;
    m_title.clear();
    m_artist.clear();
    m_album.clear();
    m_year.clear();
    m_comment.clear();
    m_track = 0;
    // 255 lies outside the name table, whose last index is 147.
    m_genreID = 255;
}

void TID3v1::LoadFromBlock(std::span<const std::uint8_t, ID3v1TagSize> block)
{
    Clear();
    // The fields are already cleared here, so a block without the identifier leaves the object in
    // the "no tag" state.
    if (!MatchesAt(block, IdentifierOffset, Identifier))
        return;
    const std::uint8_t version = DetectVersion(block);
    m_title = FieldText(block, TitleOffset, TextWidth);
    m_artist = FieldText(block, ArtistOffset, TextWidth);
    m_album = FieldText(block, AlbumOffset, TextWidth);
    m_year = FieldText(block, YearOffset, YearWidth);
    if (version == 2) {
        m_comment = FieldText(block, CommentOffset, ShortCommentWidth);
        m_track = block[TrackOffset];
    } else {
        m_comment = FieldText(block, CommentOffset, TextWidth);
    }
    // Taken as stored, without a range check: compare it with GenreCount before using it as an
    // index into GenreNames.
    m_genreID = block[GenreOffset];
    m_versionID = version;
    m_exists = true;
}

std::array<std::uint8_t, ID3v1TagSize> TID3v1::BuildBlock() const
{
    TagBlock block{};
    for (std::size_t i = 0; i < Identifier.size(); ++i)
        block[IdentifierOffset + i] = static_cast<std::uint8_t>(Identifier[i]);
    PutField(block, TitleOffset, TextWidth, m_title);
    PutField(block, ArtistOffset, TextWidth, m_artist);
    PutField(block, AlbumOffset, TextWidth, m_album);
    PutField(block, YearOffset, YearWidth, m_year);
    // Has to come before the track bytes, which overwrite its end: with a track set, a
    // 30-character comment keeps its first 28. The track alone decides this; m_versionID plays no
    // part.
    PutField(block, CommentOffset, TextWidth, m_comment);
    // A track number turns the last two comment bytes into the ID3v1.1 marker and track.
    if (m_track > 0) {
        block[TrackMarkerOffset] = 0;
        block[TrackOffset] = m_track;
    }
    block[GenreOffset] = m_genreID;
    return block;
}

bool TID3v1::LoadFromFile(const std::string& fileName)
{
    Clear();
    TagBlock block{};
    if (!ReadTagBytes(fileName, block))
        return false;
    LoadFromBlock(block);
    return true;
}

bool TID3v1::RemoveFromFile(const std::string& fileName) const
{
    TagBlock block{};
    if (!ReadTagBytes(fileName, block))
        return false;
    // The identifier is checked again on the file itself, whatever this object has loaded; a file
    // without a tag stays untouched.
    if (MatchesAt(block, IdentifierOffset, Identifier))
        return CutTagBytes(fileName);
    return true;
}

bool TID3v1::SaveToFile(const std::string& fileName) const
{
    const TagBlock block = BuildBlock();
    // The old tag must be gone before the append, or the new one would land behind it. A tagged
    // file of 1000 bytes shrinks to 872 and returns to 1000; an untagged one grows to 1128.
    if (!RemoveFromFile(fileName))
        return false;
    return AppendTagBytes(fileName, block);
}

// Like the other setters, this changes memory only: m_exists and m_versionID go on describing the
// last load until the next load or Clear.
void TID3v1::SetTitle(std::string_view text)
{
    m_title = FitField(text, TextWidth);
}

void TID3v1::SetArtist(std::string_view text)
{
    m_artist = FitField(text, TextWidth);
}

void TID3v1::SetAlbum(std::string_view text)
{
    m_album = FitField(text, TextWidth);
}

void TID3v1::SetYear(std::string_view text)
{
    // Only the length is limited, not the content: "2024-05" is kept as "2024", and letters pass
    // as well.
    m_year = FitField(text, YearWidth);
}

void TID3v1::SetComment(std::string_view text)
{
    m_comment = FitField(text, TextWidth);
}

} // namespace varnholt
