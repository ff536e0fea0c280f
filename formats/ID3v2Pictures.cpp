#include "formats/ID3v2Pictures.h"

#include "formats/AsciiCase.h"
#include "formats/FileAccess.h"
#include "formats/ID3v2Internal.h"
#include "formats/TextCodec.h"
#include "formats/Unsynchronisation.h"

#include <algorithm>
#include <array>

namespace varnholt {

namespace {

constexpr std::size_t TagHeaderLength = 10;
constexpr std::uint8_t UnsynchronisationFlag = 0x80; // tag header flags, all versions
constexpr std::uint8_t ExtendedHeaderFlag = 0x40;    // 2.3 and 2.4 (in 2.2: compression)

// Second flag byte of a version 2.3 frame.
constexpr std::uint8_t V23Compressed = 0x80;
constexpr std::uint8_t V23Encrypted = 0x40;
constexpr std::uint8_t V23Grouped = 0x20; // one group byte in front of the content
// Second flag byte of a version 2.4 frame.
constexpr std::uint8_t V24Grouped = 0x40; // one group byte in front of the content
constexpr std::uint8_t V24Compressed = 0x08;
constexpr std::uint8_t V24Encrypted = 0x04;
constexpr std::uint8_t V24Unsynchronised = 0x02;
constexpr std::uint8_t V24DataLength = 0x01; // a synchsafe 4-byte length behind the group byte

constexpr std::array<std::uint8_t, 8> PngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A copy of `data` with its unsynchronisation undone.
std::vector<std::uint8_t> Resynchronised(Bytes data)
{
    std::vector<std::uint8_t> out(data.begin(), data.end());
    out.resize(Resynchronise(out));
    return out;
}

bool IsFrameIDChar(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when the frame header at `at` starts with a frame ID of `idLength` characters.
bool FrameIDAt(Bytes frames, std::size_t at, std::size_t idLength)
{
    if (!Fits(frames, at, idLength))
        return false;
    return std::all_of(frames.begin() + static_cast<std::ptrdiff_t>(at),
                       frames.begin() + static_cast<std::ptrdiff_t>(at + idLength), IsFrameIDChar);
}

// True when a frame ending at `end` is followed by what may follow a frame: the end of the
// frames, padding (a zero byte) or the next frame's ID.
bool LandsWell(Bytes frames, std::size_t end)
{
    return end == frames.size() || (end < frames.size() && frames[end] == 0) ||
           FrameIDAt(frames, end, 4);
}

// A description in UTF-16BE (2) or UTF-8 (3) as an ID3v2.3 one: the encoding byte, the text and its
// terminator.
std::string DescriptionForV23(Bytes description, std::uint8_t encoding)
{
    const std::string utf8 =
        encoding == 2
            ? Utf16ToUtf8(description, true)
            : std::string(reinterpret_cast<const char*>(description.data()), description.size());
    std::string encoded = EncodeTextV23(utf8);
    encoded.append(encoded.front() == 0 ? 1 : 2, '\0');
    return encoded;
}

// The MIME type for a version 2.2 image format (three characters; zero bytes end it early).
std::string MimeTypeFromFormat(Bytes format)
{
    std::string name;
    for (const std::uint8_t c : format) {
        if (c == 0)
            break;
        name.push_back(LowerAscii(static_cast<char>(c)));
    }
    if (name == "-->")
        return name; // the data is a link, in 2.3 as well
    if (name == "jpg")
        return "image/jpeg";
    return "image/" + name;
}

void AppendBytes(std::vector<std::uint8_t>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// An attached picture frame's content as a picture. Layout, version 2.3 and 2.4 ("APIC"):
// encoding (1 byte), MIME type (ISO-8859-1, ended by a zero byte), picture type (1 byte),
// description (ended as its encoding ends texts), image data up to the end of the frame.
// Version 2.2 ("PIC") has a 3-character image format in place of the MIME type. The content is
// kept as it stands when it is already a valid 2.3 body; otherwise a 2.3 body is rebuilt around
// the same image data.
std::optional<PictureInfo> DecodePictureFrame(Bytes content, bool v22)
{
    TByteCursor cursor(content);
    const auto encoding = cursor.U8();
    if (!encoding || *encoding > 3)
        return std::nullopt;

    std::string mimeType;
    if (v22) {
        const auto format = cursor.Take(3);
        if (!format)
            return std::nullopt;
        mimeType = MimeTypeFromFormat(*format);
    } else {
        const Bytes rest = content.subspan(cursor.Position());
        const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        if (zero == rest.end())
            return std::nullopt;
        const auto length = static_cast<std::size_t>(zero - rest.begin());
        mimeType.assign(reinterpret_cast<const char*>(rest.data()), length);
        cursor.Skip(length + 1);
    }
    const auto pictureType = cursor.U8();
    if (!pictureType)
        return std::nullopt;
    const std::size_t descriptionStart = cursor.Position();
    const auto description = TerminatedLength(content.subspan(descriptionStart), *encoding);
    if (!description)
        return std::nullopt;
    const std::size_t dataStart = descriptionStart + description->first + description->second;

    PictureInfo picture;
    picture.MimeType = mimeType;
    picture.PictureType = *pictureType;
    if (!v22 && *encoding <= 1) {
        picture.Body.assign(content.begin(), content.end());
        picture.DataOffset = dataStart;
        return picture;
    }
    // Encodings 0 and 1 and their descriptions are valid in 2.3 and kept; 2 and 3 are not.
    std::string v23Description(1, static_cast<char>(*encoding));
    if (*encoding <= 1)
        v23Description.append(reinterpret_cast<const char*>(content.data() + descriptionStart),
                              dataStart - descriptionStart);
    else
        v23Description =
            DescriptionForV23(content.subspan(descriptionStart, description->first), *encoding);
    picture.Body.push_back(static_cast<std::uint8_t>(v23Description.front()));
    AppendBytes(picture.Body, mimeType);
    picture.Body.push_back(0);
    picture.Body.push_back(*pictureType);
    AppendBytes(picture.Body, std::string_view(v23Description).substr(1));
    picture.DataOffset = picture.Body.size();
    picture.Body.insert(picture.Body.end(),
                        content.begin() + static_cast<std::ptrdiff_t>(dataStart), content.end());
    return picture;
}

// The content of a version 2.4 frame as the frame's data: group byte and data length indicator
// dropped, unsynchronisation undone. Nullopt for compressed or encrypted frames.
std::optional<std::vector<std::uint8_t>> V24FrameData(Bytes stored, std::uint8_t flags,
                                                      bool tagUnsynchronised)
{
    if ((flags & (V24Compressed | V24Encrypted)) != 0)
        return std::nullopt;
    std::size_t skip = 0;
    if ((flags & V24Grouped) != 0)
        skip += 1;
    if ((flags & V24DataLength) != 0)
        skip += 4;
    if (skip > stored.size())
        return std::nullopt;
    const Bytes data = stored.subspan(skip);
    if ((flags & V24Unsynchronised) != 0 || tagUnsynchronised)
        return Resynchronised(data);
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

// The frame loop over the frames of a tag (extended header already stepped over). Frame header:
// ID (4 bytes, 3 in 2.2), size (32 bits plain in 2.3, synchsafe in 2.4, 24 bits in 2.2), two
// flag bytes (not in 2.2). Padding, a frame that leaves the frames or a bad ID ends the loop.
std::vector<PictureInfo> PicturesOfFrames(Bytes frames, std::uint8_t version,
                                          bool tagUnsynchronised)
{
    std::vector<PictureInfo> pictures;
    const bool v22 = version == 2;
    const std::size_t idLength = v22 ? 3 : 4;
    const std::size_t headerLength = v22 ? 6 : 10;
    std::size_t pos = 0;
    while (Fits(frames, pos, headerLength) && FrameIDAt(frames, pos, idLength)) {
        std::size_t size = 0;
        std::uint8_t flags = 0;
        if (v22) {
            size = *ReadU24BE(frames, pos + 3);
        } else {
            const std::uint32_t plain = *ReadU32BE(frames, pos + 4);
            size = plain;
            if (version == 4 && (plain & 0x80808080u) == 0) {
                // Synchsafe, unless only the plain reading lands on what may follow a frame
                // (some writers put plain sizes into 2.4 tags).
                const std::size_t synchsafe = *ReadSynchsafe28(frames, pos + 4);
                size = synchsafe;
                if (plain != synchsafe && !LandsWell(frames, pos + headerLength + synchsafe) &&
                    LandsWell(frames, pos + headerLength + plain))
                    size = plain;
            }
            flags = frames[pos + 9];
        }
        if (!Fits(frames, pos + headerLength, size))
            break;
        const Bytes stored = frames.subspan(pos + headerLength, size);
        const bool isPicture = v22 ? MatchesAt(frames, pos, "PIC") : MatchesAt(frames, pos, "APIC");
        if (isPicture) {
            std::optional<PictureInfo> picture;
            if (v22) {
                picture = DecodePictureFrame(stored, true);
            } else if (version == 3) {
                if ((flags & (V23Compressed | V23Encrypted)) == 0)
                    picture = DecodePictureFrame(
                        (flags & V23Grouped) != 0 && !stored.empty() ? stored.subspan(1) : stored,
                        false);
            } else if (const auto data = V24FrameData(stored, flags, tagUnsynchronised)) {
                picture = DecodePictureFrame(*data, false);
            }
            if (picture)
                pictures.push_back(std::move(*picture));
        }
        pos += headerLength + size;
    }
    return pictures;
}

bool IsSofMarker(std::uint8_t marker)
{
    // C0 to CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic coding conditioning).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// JPEG: marker segments from offset 2 (behind SOI FF D8), each FF, marker, 16-bit length that
// counts itself. The first start-of-frame segment holds precision (1 byte), height and width
// (16 bits each). Fill bytes FF in front of a marker are allowed.
std::optional<ImageSizeInfo> JpegSize(Bytes data)
{
    std::size_t pos = 2;
    for (;;) {
        if (!Fits(data, pos, 1) || data[pos] != 0xFF)
            return std::nullopt;
        while (Fits(data, pos, 1) && data[pos] == 0xFF)
            ++pos;
        const auto marker = ReadU8(data, pos);
        if (!marker)
            return std::nullopt;
        ++pos;
        if ((*marker >= 0xD0 && *marker <= 0xD8) || *marker == 0x01)
            continue; // no length: restart markers, SOI, TEM
        if (*marker == 0xD9 || *marker == 0xDA || *marker == 0x00)
            return std::nullopt; // end of image or scan data before any frame header
        const auto length = ReadU16BE(data, pos);
        if (!length || *length < 2)
            return std::nullopt;
        if (IsSofMarker(*marker)) {
            if (*length < 7)
                return std::nullopt;
            const auto height = ReadU16BE(data, pos + 3);
            const auto width = ReadU16BE(data, pos + 5);
            if (!height || !width || *height == 0 || *width == 0)
                return std::nullopt;
            return ImageSizeInfo{*width, *height};
        }
        pos += *length;
    }
}

// PNG: the signature, then the IHDR chunk: length 13 (32 bits), "IHDR", width and height (32
// bits each, 1 to 2^31 - 1).
std::optional<ImageSizeInfo> PngSize(Bytes data)
{
    constexpr std::size_t Ihdr = PngSignature.size();
    if (ReadU32BE(data, Ihdr) != 13u || !MatchesAt(data, Ihdr + 4, "IHDR"))
        return std::nullopt;
    const auto width = ReadU32BE(data, Ihdr + 8);
    const auto height = ReadU32BE(data, Ihdr + 12);
    constexpr std::uint32_t Largest = 0x7FFFFFFF;
    if (!width || !height || *width == 0 || *height == 0 || *width > Largest || *height > Largest)
        return std::nullopt;
    return ImageSizeInfo{*width, *height};
}

} // namespace

std::vector<PictureInfo> DecodePictures(Bytes file)
{
    // Tag header: "ID3", major version, revision, flags, size behind the header (synchsafe; a
    // footer is not counted).
    if (!MatchesAt(file, 0, "ID3") || !Fits(file, 0, TagHeaderLength))
        return {};
    const std::uint8_t version = file[3];
    const std::uint8_t flags = file[5];
    if (version < 2 || version > 4 || (version == 2 && (flags & ExtendedHeaderFlag) != 0))
        return {}; // unknown version, or a 2.2 tag compressed as a whole
    const std::size_t declared = *ReadSynchsafe28(file, 6);
    const Bytes stored =
        file.subspan(TagHeaderLength).first(std::min(declared, file.size() - TagHeaderLength));

    // In 2.2 and 2.3 unsynchronisation covers everything behind the header; in 2.4 it is undone
    // frame by frame.
    std::vector<std::uint8_t> resynchronised;
    Bytes frames = stored;
    const bool unsynchronised = (flags & UnsynchronisationFlag) != 0;
    if (unsynchronised && version < 4) {
        resynchronised = Resynchronised(stored);
        frames = resynchronised;
    }
    // The extended header's size is taken as it stands.
    const auto extended =
        ExtendedHeaderLength(frames, version, flags, static_cast<std::int64_t>(frames.size()),
                             ExtendedHeaderCheck::AsStored);
    if (!extended)
        return {};
    frames = frames.subspan(*extended);
    return PicturesOfFrames(frames, version, unsynchronised && version == 4);
}

bool LoadPicturesFromFile(const std::string& fileName, std::vector<PictureInfo>& pictures)
{
    pictures.clear();
    TReadFile file;
    if (!file.Open(fileName))
        return false;
    std::array<std::uint8_t, TagHeaderLength> header{};
    const std::int64_t got = file.ReadAt(0, header);
    if (got < 0)
        return false;
    if (static_cast<std::size_t>(got) < header.size() || !MatchesAt(header, 0, "ID3"))
        return true; // too short for a tag, or no tag
    const std::int64_t tagLength = std::int64_t{*ReadSynchsafe28(header, 6)} + TagHeaderLength;
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(tagLength, file.Length()));

    std::vector<std::uint8_t> tag(length);
    std::copy(header.begin(), header.end(), tag.begin());
    if (!file.ReadExact(static_cast<std::int64_t>(TagHeaderLength),
                        std::span(tag).subspan(TagHeaderLength)))
        return false;
    pictures = DecodePictures(tag);
    return true;
}

const PictureInfo* FindCover(const std::vector<PictureInfo>& pictures)
{
    for (const std::uint8_t type : {PictureTypeFrontCover, PictureTypeOther}) {
        const auto found =
            std::find_if(pictures.begin(), pictures.end(),
                         [type](const PictureInfo& p) { return p.PictureType == type; });
        if (found != pictures.end())
            return &*found;
    }
    return nullptr;
}

ImageKind DetectImageKind(Bytes data)
{
    if (data.empty())
        return ImageKind::Empty;
    if (Fits(data, 0, 3) && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ImageKind::Jpeg;
    if (Fits(data, 0, PngSignature.size()) &&
        std::equal(PngSignature.begin(), PngSignature.end(), data.begin()))
        return ImageKind::Png;
    if (MatchesAt(data, 0, "GIF87a") || MatchesAt(data, 0, "GIF89a"))
        return ImageKind::Gif;
    if (MatchesAt(data, 0, "BM"))
        return ImageKind::Bmp;
    if (MatchesAt(data, 0, "RIFF") && MatchesAt(data, 8, "WEBP"))
        return ImageKind::WebP;
    return ImageKind::Unknown;
}

std::string_view ImageMimeType(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Jpeg:
        return "image/jpeg";
    case ImageKind::Png:
        return "image/png";
    default:
        return {};
    }
}

std::optional<ImageSizeInfo> ImageSize(Bytes data)
{
    switch (DetectImageKind(data)) {
    case ImageKind::Jpeg:
        return JpegSize(data);
    case ImageKind::Png:
        return PngSize(data);
    default:
        return std::nullopt;
    }
}

CoverFileInfo LoadCoverFile(const std::string& fileName)
{
    CoverFileInfo cover;
    TReadFile file;
    if (!file.Open(fileName))
        return cover;
    const std::int64_t length = file.Length();
    if (length == 0) {
        cover.Result = CoverCheck::Empty;
        return cover;
    }
    // Only the signature is read of a file too large to attach.
    const bool tooLarge = length > static_cast<std::int64_t>(MaxCoverBytes);
    std::vector<std::uint8_t> data(tooLarge ? 16 : static_cast<std::size_t>(length));
    if (!file.ReadExact(0, data))
        return cover;
    cover.Kind = DetectImageKind(data);
    if (tooLarge) {
        cover.Result = CoverCheck::TooLarge;
        return cover;
    }
    if (ImageMimeType(cover.Kind).empty()) {
        cover.Result = CoverCheck::NotJpegOrPng;
        return cover;
    }
    const auto size = ImageSize(data);
    if (!size) {
        cover.Result = CoverCheck::Damaged;
        return cover;
    }
    cover.Size = *size;
    cover.Data = std::move(data);
    cover.Result = CoverCheck::Accepted;
    return cover;
}

PictureInfo BuildFrontCover(Bytes image, std::string_view mimeType)
{
    // Encoding 0, MIME type and its zero byte, type 3, an empty description (one zero byte).
    PictureInfo picture;
    picture.MimeType = std::string(mimeType);
    picture.PictureType = PictureTypeFrontCover;
    picture.Body.push_back(0);
    AppendBytes(picture.Body, mimeType);
    picture.Body.push_back(0);
    picture.Body.push_back(PictureTypeFrontCover);
    picture.Body.push_back(0);
    picture.DataOffset = picture.Body.size();
    picture.Body.insert(picture.Body.end(), image.begin(), image.end());
    return picture;
}

} // namespace varnholt
