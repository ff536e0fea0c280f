#pragma once
// Attached pictures of an ID3v2 tag (APIC frames, PIC in version 2.2) read whole, as ID3v2.3
// frame bodies ready to be written again; the width and height of a JPEG or PNG image; and the
// checks and the frame body for a picture file given as a front cover.

#include "formats/ByteReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

// Picture type byte of a front cover, and of "Other" (which many taggers use for the cover).
inline constexpr std::uint8_t PictureTypeFrontCover = 3;
inline constexpr std::uint8_t PictureTypeOther = 0;

// One attached picture. `Body` is the content of an ID3v2.3 "APIC" frame: text encoding (0 or
// 1), MIME type in ISO-8859-1 with a zero byte, picture type, description with its terminator,
// image data. A version 2.3 frame's body is kept byte for byte; see DecodePictures for the
// others.
struct PictureInfo {
    std::vector<std::uint8_t> Body;
    std::string MimeType; // as stored, ISO-8859-1 bytes (e.g. "image/jpeg")
    std::uint8_t PictureType = 0;
    std::size_t DataOffset = 0; // where the image data starts in `Body`

    // The image data: the end of `Body` from `DataOffset`.
    Bytes Data() const { return Bytes(Body).subspan(std::min(DataOffset, Body.size())); }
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
// picture frames are left out. Empty for no tag or no pictures.
std::vector<PictureInfo> DecodePictures(Bytes file);

// Reads the tag at the start of the file (as far as its declared size and the file reach) and
// decodes its pictures into `pictures`. False, with `pictures` empty, when the file cannot be
// read; true otherwise, pictures or none.
bool LoadPicturesFromFile(const std::string& fileName, std::vector<PictureInfo>& pictures);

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

// A picture file given as a front cover, read whole.
enum class CoverCheck {
    Accepted,     // a JPEG or PNG image whose size could be read
    Unreadable,   // no regular file, or reading it failed
    Empty,        // the file holds no bytes
    TooLarge,     // larger than MaxCoverBytes
    NotJpegOrPng, // some other kind of file (`Kind` tells which, when known)
    Damaged,      // starts like a JPEG or PNG image, but its size cannot be read
};
inline constexpr std::size_t MaxCoverBytes = 16u << 20; // 16 MiB

struct CoverFileInfo {
    CoverCheck Result = CoverCheck::Unreadable;
    ImageKind Kind = ImageKind::Empty;
    std::vector<std::uint8_t> Data; // the image when `Accepted`, else empty
    ImageSizeInfo Size;             // when `Accepted`
};

// Reads and checks a picture file meant as the front cover (see CoverCheck).
CoverFileInfo LoadCoverFile(const std::string& fileName);

// A front cover (type 3) picture with an empty description (encoding 0) around `image`, of the
// given MIME type (ISO-8859-1, no zero byte).
PictureInfo BuildFrontCover(Bytes image, std::string_view mimeType);

} // namespace varnholt
