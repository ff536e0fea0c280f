#pragma once
// Attached pictures of an ID3v2 tag (APIC frames, PIC in version 2.2) as ID3v2.3 frame bodies
// ready to be written again, read without holding the tag and up to a size cap; the width and
// height of a JPEG or PNG image; and the checks and the frame body for a picture file given as a
// front cover.

#include "formats/ByteReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

// Picture type byte of a front cover, and of "Other" (which many taggers use for the cover).
inline constexpr std::uint8_t PictureTypeFrontCover = 3;
inline constexpr std::uint8_t PictureTypeOther = 0;
inline constexpr std::uint8_t PictureTypeBackCover = 4;

// One attached picture, as the content of an ID3v2.3 "APIC" frame: `Head`, then the image data.
// A version 2.3 frame's content is kept byte for byte; see DecodePictures for the others. The
// image data is shared by every copy of a picture, so it is held once in memory however often
// the picture is copied (into the output tag, into the job).
struct PictureInfo {
    std::string MimeType; // as stored, ISO-8859-1 bytes (e.g. "image/jpeg")
    std::uint8_t PictureType = 0;
    // Text encoding (0 or 1), MIME type in ISO-8859-1 with a zero byte, picture type,
    // description with its terminator.
    std::vector<std::uint8_t> Head;
    std::shared_ptr<const std::vector<std::uint8_t>> ImageData; // null: no data

    // The image data (empty when there is none).
    Bytes Data() const { return ImageData ? Bytes(*ImageData) : Bytes(); }
    // The length of the frame content: `Head` and the image data.
    std::size_t BodySize() const { return Head.size() + Data().size(); }
    // The frame content in one block: a copy, for checks (the writer never makes one).
    std::vector<std::uint8_t> BodyCopy() const;
};

// A picture file given as a front cover is at most this large (16 MiB), and so is the image
// data of a picture carried from an input's tag.
inline constexpr std::size_t MaxCoverBytes = 16u << 20;
inline constexpr std::size_t MaxCarriedPictureBytes = MaxCoverBytes;
// The fields in front of a picture's image data (MIME type, description) take at most this many
// bytes (64 KiB); a picture whose fields take more is not read.
inline constexpr std::size_t MaxPictureHeadBytes = 64u << 10;

// Why a picture of a tag was left out although it is well formed.
enum class LeftOutReason {
    DataTooLarge, // its image data is larger than MaxCarriedPictureBytes
    HeadTooLarge, // its fields in front of the image data take more than MaxPictureHeadBytes
};

struct LeftOutPictureInfo {
    std::size_t Number = 0; // the picture's place among the tag's pictures, from 1
    std::uint8_t PictureType = 0;
    std::string MimeType;         // empty when its fields were not read
    std::int64_t StoredBytes = 0; // the image data as stored (the whole frame for HeadTooLarge)
    LeftOutReason Reason = LeftOutReason::DataTooLarge;
};

// The pictures of the ID3v2 tag at the start of `file` (the whole file or at least its tag), in
// tag order. Versions 2.2, 2.3 and 2.4; frames are read only inside the tag's declared size and
// the block. Unsynchronisation is undone (the whole tag in 2.2 and 2.3, frame by frame in 2.4)
// and an extended header stepped over. Version 2.4 frame sizes are synchsafe (a plain size is
// taken when only it lands on the next frame). A group byte and a data length indicator are
// dropped with their flags. Conversions to a valid 2.3 body around the same image data: a 2.2
// image format ("JPG", "PNG", ...) becomes a MIME type ("image/jpeg", "image/png", else "image/"
// and the format in lower case; "-->", a link, stays); a description in UTF-16BE or UTF-8
// (encodings 2 and 3, which 2.3 lacks) is re-encoded as ISO-8859-1 when it fits, else as UTF-16
// with a byte-order mark. Compressed or encrypted frames, a compressed 2.2 tag and malformed
// picture frames are left out; so are pictures too large to carry (see LeftOutReason), which
// are noted in `leftOut` when it is given. Empty for no tag or no pictures.
std::vector<PictureInfo> DecodePictures(Bytes file,
                                        std::vector<LeftOutPictureInfo>* leftOut = nullptr);

// The same over a file, which is never read whole: only the frame headers of the tag, and of
// each picture its fields and, when it is carried, its image data. Every read stays inside the
// file, whatever size the tag or a frame claims. False, with `pictures` (and `leftOut`) empty,
// when the file cannot be opened; true otherwise, pictures or none.
bool LoadPicturesFromFile(const std::string& fileName, std::vector<PictureInfo>& pictures,
                          std::vector<LeftOutPictureInfo>* leftOut = nullptr);

// The picture to show as the file's cover: the first front cover (type 3), else the first
// picture of type "Other" (0); nullptr when there is neither.
const PictureInfo* FindCover(const std::vector<PictureInfo>& pictures);

enum class ImageKind { Empty, Jpeg, Png, Gif, Bmp, WebP, Unknown };

// The kind of an image by its first bytes (signature only; the rest is not checked).
ImageKind DetectImageKind(Bytes data);
// "image/jpeg" or "image/png"; empty for every other kind.
std::string_view ImageMimeType(ImageKind kind);

// Width and height in pixels.
struct ImageSizeInfo {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
};

// The size of a JPEG image (from its first start-of-frame marker, walking the marker segments)
// or a PNG image (from its IHDR chunk); nullopt for any other data, a truncated or corrupt
// header or a size of 0.
std::optional<ImageSizeInfo> ImageSize(Bytes data);

// The cover of a file as the details panel shows it: whether the tag has one (as FindCover picks
// it among the pictures DecodePictures finds, whatever their size) and its size when the image's
// header gives it.
struct CoverSizeInfo {
    bool Found = false;
    std::optional<ImageSizeInfo> Size;
};

// The cover of the file's tag, from the frame headers, the pictures' fields and the image's
// header only: no image data is read beyond that header. Not found for a file without a cover
// or one that cannot be read.
CoverSizeInfo LoadCoverSize(const std::string& fileName);

// A picture file given as a front cover, read whole.
enum class CoverCheck {
    Accepted,     // a JPEG or PNG image whose size could be read
    Unreadable,   // no regular file, or reading it failed
    Empty,        // the file holds no bytes
    TooLarge,     // larger than MaxCoverBytes
    NotJpegOrPng, // some other kind of file (`Kind` tells which, when known)
    Damaged,      // starts like a JPEG or PNG image, but its size cannot be read
};

struct CoverFileInfo {
    CoverCheck Result = CoverCheck::Unreadable;
    ImageKind Kind = ImageKind::Empty;
    std::vector<std::uint8_t> Data; // the image when `Accepted`, else empty
    ImageSizeInfo Size;             // when `Accepted`
};

// Reads and checks a picture file meant as the front cover (see CoverCheck).
CoverFileInfo LoadCoverFile(const std::string& fileName);

// A front cover (type 3) picture with an empty description (encoding 0) around `image`, of the
// given MIME type (ISO-8859-1, no zero byte). The image becomes the picture's data as it is,
// without a copy.
PictureInfo BuildFrontCover(std::vector<std::uint8_t> image, std::string_view mimeType);

} // namespace varnholt
