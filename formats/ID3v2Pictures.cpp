#include "formats/ID3v2Pictures.h"

#include "formats/AsciiCase.h"
#include "formats/ByteSource.h"
#include "formats/FileAccess.h"
#include "formats/ID3v2Frames.h"
#include "formats/ID3v2Internal.h"
#include "formats/TextCodec.h"

#include <algorithm>
#include <array>

namespace varnholt {

namespace {

constexpr std::array<std::uint8_t, 8> PngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The content of one picture frame: `length` bytes from `start` of `source`. When the source
// undoes unsynchronisation (`decoding`), its offsets count decoded bytes and `length` is the
// stored length, an upper bound of the decoded one. A decoding source is read forward only, so
// it never starts over.
class TFrameContent {
public:
    TFrameContent(TByteSource& source, std::int64_t start, std::int64_t length, bool decoding)
        : m_source(source), m_start(start), m_length(length), m_decoding(decoding)
    {
    }

    // Up to dest.size() bytes at `at` of the content; fewer where it ends.
    std::size_t Read(std::int64_t at, std::span<std::uint8_t> dest) const
    {
        if (at < 0 || at >= m_length)
            return 0;
        const auto room = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(dest.size()), m_length - at));
        return m_source.ReadAt(m_start + at, dest.first(room));
    }

    std::int64_t StoredLength() const { return m_length; }
    bool Decoding() const { return m_decoding; }

private:
    TByteSource& m_source;
    std::int64_t m_start;
    std::int64_t m_length;
    bool m_decoding;
};

// Calls `visit(content, v22)` for each picture frame of the tag at the start of `file`, in tag
// order, until it returns false (the frames as TFrameWalk finds them). A frame that leaves the
// frames ends the walk. Compressed or encrypted frames are not visited; the content of the others
// is handed over without a group byte and a data length indicator.
template <typename Visit> void ForEachPictureFrame(TByteSource& file, Visit visit)
{
    std::array<std::uint8_t, TagHeaderLength> header{};
    if (file.ReadAt(0, header) < header.size() || !MatchesAt(header, 0, "ID3"))
        return;
    const std::uint8_t version = header[3];
    const std::uint8_t flags = header[5];
    if (version < 2 || version > 4 || (version == 2 && (flags & TagExtendedFlag) != 0))
        return; // unknown version, or a 2.2 tag compressed as a whole
    const bool v22 = version == 2;
    TFrameWalk walk(file, version, flags, *ReadSynchsafe28(header, 6));
    while (const std::optional<FrameHeaderInfo> frame = walk.Next()) {
        if (!frame->Whole)
            return;
        const FrameLayout& layout = frame->Layout;
        if (!MatchesAt(frame->IDBytes(), 0, v22 ? "PIC" : "APIC") || layout.Skip ||
            frame->Size < layout.Prefix)
            continue;
        TFrameBody body(walk, *frame);
        if (!visit(TFrameContent(body.Source(), body.Start(), body.Length(), body.Decoding()), v22))
            return;
    }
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

// The fields in front of a picture's image data.
struct PictureFieldsInfo {
    std::uint8_t Encoding = 0;
    std::string MimeType;
    std::uint8_t PictureType = 0;
    std::size_t DescriptionStart = 0;
    std::size_t DescriptionLength = 0;
    std::size_t DataStart = 0; // where the image data starts in the content
};

// The fields at the start of an attached picture frame's content. Layout, version 2.3 and 2.4
// ("APIC"): encoding (1 byte), MIME type (ISO-8859-1, ended by a zero byte), picture type (1
// byte), description (ended as its encoding ends texts), image data up to the end of the frame.
// Version 2.2 ("PIC") has a 3-character image format in place of the MIME type. Nothing when
// the encoding is unknown or the fields do not end inside `content`.
std::optional<PictureFieldsInfo> PictureFields(Bytes content, bool v22)
{
    TByteCursor cursor(content);
    PictureFieldsInfo fields;
    const auto encoding = cursor.U8();
    if (!encoding || *encoding > 3)
        return std::nullopt;
    fields.Encoding = *encoding;
    if (v22) {
        const auto format = cursor.Take(3);
        if (!format)
            return std::nullopt;
        fields.MimeType = MimeTypeFromFormat(*format);
    } else {
        const Bytes rest = content.subspan(cursor.Position());
        const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        if (zero == rest.end())
            return std::nullopt;
        const auto length = static_cast<std::size_t>(zero - rest.begin());
        fields.MimeType.assign(reinterpret_cast<const char*>(rest.data()), length);
        cursor.Skip(length + 1);
    }
    const auto pictureType = cursor.U8();
    if (!pictureType)
        return std::nullopt;
    fields.PictureType = *pictureType;
    fields.DescriptionStart = cursor.Position();
    const auto description = TerminatedLength(content.subspan(fields.DescriptionStart), *encoding);
    if (!description)
        return std::nullopt;
    fields.DescriptionLength = description->first;
    fields.DataStart = fields.DescriptionStart + description->first + description->second;
    return fields;
}

// The head of the picture's ID3v2.3 body: the fields as they stand when they are already valid
// in 2.3, otherwise rebuilt (MIME type for a 2.2 format, description re-encoded).
std::vector<std::uint8_t> V23Head(Bytes content, const PictureFieldsInfo& fields, bool v22)
{
    if (!v22 && fields.Encoding <= 1)
        return {content.begin(), content.begin() + static_cast<std::ptrdiff_t>(fields.DataStart)};
    // Encodings 0 and 1 and their descriptions are valid in 2.3 and kept; 2 and 3 are not.
    std::string description(1, static_cast<char>(fields.Encoding));
    if (fields.Encoding <= 1)
        description.append(reinterpret_cast<const char*>(content.data() + fields.DescriptionStart),
                           fields.DataStart - fields.DescriptionStart);
    else
        description = DescriptionForV23(
            content.subspan(fields.DescriptionStart, fields.DescriptionLength), fields.Encoding);
    std::vector<std::uint8_t> head;
    head.push_back(static_cast<std::uint8_t>(description.front()));
    AppendBytes(head, fields.MimeType);
    head.push_back(0);
    head.push_back(fields.PictureType);
    AppendBytes(head, std::string_view(description).substr(1));
    return head;
}

// The image data of a picture frame, read forward: first the bytes read with the fields, then
// the rest of the content.
class TImageData {
public:
    TImageData(const TFrameContent& content, Bytes readAhead, std::size_t dataStart)
        : m_content(content), m_readAhead(readAhead), m_dataStart(dataStart)
    {
    }

    // Up to dest.size() bytes at `at` of the image data; fewer where it ends.
    std::size_t Read(std::uint64_t at, std::span<std::uint8_t> dest) const
    {
        std::size_t count = 0;
        if (at < m_readAhead.size()) {
            count = std::min(dest.size(), m_readAhead.size() - static_cast<std::size_t>(at));
            std::copy_n(m_readAhead.begin() + static_cast<std::ptrdiff_t>(at), count, dest.begin());
        }
        if (count < dest.size() && at < static_cast<std::uint64_t>(StoredLength()))
            count += m_content.Read(static_cast<std::int64_t>(m_dataStart + at + count),
                                    dest.subspan(count));
        return count;
    }

    // The image data's length as stored: an upper bound when the content is decoded.
    std::int64_t StoredLength() const
    {
        return m_content.StoredLength() - static_cast<std::int64_t>(m_dataStart);
    }

private:
    const TFrameContent& m_content;
    Bytes m_readAhead;
    std::size_t m_dataStart;
};

// The fields of a picture frame: the first bytes of its content, one more than the fields may
// take, so that what lies beyond the limit shows.
struct FieldsReadRec {
    Bytes Read;
    std::optional<PictureFieldsInfo> Fields; // when they end inside the limit
    bool TooLarge = false;                   // well formed as far as read, but beyond the limit
};

FieldsReadRec ReadFields(const TFrameContent& content, bool v22, std::vector<std::uint8_t>& buffer)
{
    buffer.resize(MaxPictureHeadBytes + 1);
    FieldsReadRec fields;
    fields.Read = Bytes(buffer).first(content.Read(0, buffer));
    fields.Fields = PictureFields(fields.Read, v22);
    const bool whole = fields.Read.size() <= MaxPictureHeadBytes;
    if (fields.Fields && fields.Fields->DataStart > MaxPictureHeadBytes)
        fields.Fields.reset();
    fields.TooLarge = !fields.Fields && !whole && !fields.Read.empty() && fields.Read.front() <= 3;
    return fields;
}

// The pictures of the tag at the start of `file` (see DecodePictures).
void PicturesOf(TByteSource& file, std::vector<PictureInfo>& pictures,
                std::vector<LeftOutPictureInfo>* leftOut)
{
    std::size_t number = 0;
    std::vector<std::uint8_t> buffer;
    const auto leaveOut = [&](LeftOutPictureInfo info) {
        if (leftOut != nullptr)
            leftOut->push_back(std::move(info));
    };
    ForEachPictureFrame(file, [&](const TFrameContent& content, bool v22) {
        const FieldsReadRec read = ReadFields(content, v22, buffer);
        if (read.TooLarge) {
            leaveOut({++number, 0, {}, content.StoredLength(), LeftOutReason::HeadTooLarge});
            return true;
        }
        if (!read.Fields)
            return true; // malformed: left out
        const PictureFieldsInfo& fields = *read.Fields;
        ++number;
        const TImageData image(content, read.Read.subspan(fields.DataStart), fields.DataStart);
        const std::int64_t stored = image.StoredLength();
        const auto cap = static_cast<std::int64_t>(MaxCarriedPictureBytes);
        const auto tooLarge = [&] {
            leaveOut(
                {number, fields.PictureType, fields.MimeType, stored, LeftOutReason::DataTooLarge});
            return true;
        };
        if (stored > cap && !content.Decoding())
            return tooLarge();
        // Decoded data is at most as long as stored: one byte beyond the cap tells it is larger.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(std::min(stored, cap + 1)));
        std::size_t filled = 0;
        while (filled < data.size()) {
            const std::size_t got = image.Read(filled, std::span(data).subspan(filled));
            if (got == 0)
                break;
            filled += got;
        }
        if (filled > MaxCarriedPictureBytes)
            return tooLarge();
        if (!content.Decoding() && static_cast<std::int64_t>(filled) < stored)
            return false; // the file ends early or cannot be read: the frames end here
        data.resize(filled);
        PictureInfo picture;
        picture.MimeType = fields.MimeType;
        picture.PictureType = fields.PictureType;
        picture.Head = V23Head(read.Read, fields, v22);
        picture.ImageData = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
        pictures.push_back(std::move(picture));
        return true;
    });
}

bool IsSofMarker(std::uint8_t marker)
{
    // C0 to CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic coding conditioning).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// JPEG: marker segments from offset 2 (behind SOI FF D8), each FF, marker, 16-bit length that
// counts itself. The first start-of-frame segment holds precision (1 byte), height and width
// (16 bits each). Fill bytes FF in front of a marker are allowed. `read(offset, dest)` reads the
// image's bytes; each read starts behind the one before, so only the segment headers are read.
template <typename Read> std::optional<ImageSizeInfo> JpegSize(const Read& read)
{
    const auto byteAt = [&read](std::uint64_t at) -> std::optional<std::uint8_t> {
        std::array<std::uint8_t, 1> one{};
        if (read(at, std::span(one)) != one.size())
            return std::nullopt;
        return one[0];
    };
    std::uint64_t pos = 2;
    for (;;) {
        std::optional<std::uint8_t> byte = byteAt(pos);
        if (!byte || *byte != 0xFF)
            return std::nullopt;
        while (byte && *byte == 0xFF)
            byte = byteAt(++pos);
        if (!byte)
            return std::nullopt;
        const std::uint8_t marker = *byte;
        ++pos;
        if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01)
            continue; // no length: restart markers, SOI, TEM
        if (marker == 0xD9 || marker == 0xDA || marker == 0x00)
            return std::nullopt; // end of image or scan data before any frame header
        std::array<std::uint8_t, 2> lengthField{};
        if (read(pos, std::span(lengthField)) != lengthField.size())
            return std::nullopt;
        const std::uint16_t length = *ReadU16BE(lengthField, 0);
        if (length < 2)
            return std::nullopt;
        if (IsSofMarker(marker)) {
            std::array<std::uint8_t, 5> frame{}; // precision, height, width
            if (length < 7 || read(pos + 2, std::span(frame)) != frame.size())
                return std::nullopt;
            const std::uint16_t height = *ReadU16BE(frame, 1);
            const std::uint16_t width = *ReadU16BE(frame, 3);
            if (height == 0 || width == 0)
                return std::nullopt;
            return ImageSizeInfo{width, height};
        }
        pos += length;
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

// The size of a JPEG or PNG image read through `read` (see JpegSize): its first bytes tell the
// kind, the PNG size stands in its first 24 bytes.
template <typename Read> std::optional<ImageSizeInfo> ImageSizeOf(const Read& read)
{
    constexpr std::size_t PngHeaderLength = 24;        // signature and IHDR chunk up to the height
    std::array<std::uint8_t, PngHeaderLength> start{}; // also enough to tell every kind
    const Bytes first = Bytes(start).first(read(0, std::span(start)));
    switch (DetectImageKind(first)) {
    case ImageKind::Jpeg:
        return JpegSize(read);
    case ImageKind::Png:
        return PngSize(first);
    default:
        return std::nullopt;
    }
}

} // namespace

std::vector<std::uint8_t> PictureInfo::BodyCopy() const
{
    std::vector<std::uint8_t> body(Head);
    const Bytes data = Data();
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

std::vector<PictureInfo> DecodePictures(Bytes file, std::vector<LeftOutPictureInfo>* leftOut)
{
    if (leftOut != nullptr)
        leftOut->clear();
    std::vector<PictureInfo> pictures;
    TBlockSource source(file);
    PicturesOf(source, pictures, leftOut);
    return pictures;
}

bool LoadPicturesFromFile(const std::string& fileName, std::vector<PictureInfo>& pictures,
                          std::vector<LeftOutPictureInfo>* leftOut)
{
    pictures.clear();
    if (leftOut != nullptr)
        leftOut->clear();
    TFileSource file;
    if (!file.Open(fileName))
        return false;
    PicturesOf(file, pictures, leftOut);
    return true;
}

CoverSizeInfo LoadCoverSize(const std::string& fileName)
{
    TFileSource file;
    if (!file.Open(fileName))
        return {};
    // The first front cover, else the first picture of type "Other", as FindCover picks.
    std::optional<CoverSizeInfo> front;
    std::optional<CoverSizeInfo> other;
    std::vector<std::uint8_t> buffer;
    ForEachPictureFrame(file, [&](const TFrameContent& content, bool v22) {
        const FieldsReadRec read = ReadFields(content, v22, buffer);
        if (!read.Fields)
            return true;
        const PictureFieldsInfo& fields = *read.Fields;
        const bool isFront = fields.PictureType == PictureTypeFrontCover;
        if (!isFront && (fields.PictureType != PictureTypeOther || other))
            return true;
        const TImageData image(content, read.Read.subspan(fields.DataStart), fields.DataStart);
        const CoverSizeInfo cover{
            true, ImageSizeOf([&image](std::uint64_t at, std::span<std::uint8_t> dest) {
                return image.Read(at, dest);
            })};
        (isFront ? front : other) = cover;
        return !isFront;
    });
    return front ? *front : other.value_or(CoverSizeInfo{});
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
    TBlockSource block(data);
    return ImageSizeOf([&block](std::uint64_t at, std::span<std::uint8_t> dest) {
        return block.ReadAt(static_cast<std::int64_t>(at), dest);
    });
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

PictureInfo BuildFrontCover(std::vector<std::uint8_t> image, std::string_view mimeType)
{
    // Encoding 0, MIME type and its zero byte, type 3, an empty description (one zero byte).
    PictureInfo picture;
    picture.MimeType = std::string(mimeType);
    picture.PictureType = PictureTypeFrontCover;
    picture.Head.push_back(0);
    AppendBytes(picture.Head, mimeType);
    picture.Head.push_back(0);
    picture.Head.push_back(PictureTypeFrontCover);
    picture.Head.push_back(0);
    picture.ImageData = std::make_shared<const std::vector<std::uint8_t>>(std::move(image));
    return picture;
}

} // namespace varnholt
