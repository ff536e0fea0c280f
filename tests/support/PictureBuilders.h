#pragma once
// Builds attached-picture frame contents and small image files for tests: the content of an
// ID3v2.3/2.4 "APIC" and an ID3v2.2 "PIC" frame, a JPEG and a PNG image header of a given size,
// and files holding pictures of any size, made cheaply with a hole.

#include "tests/support/TempDir.h"

#include <cstdint>
#include <string_view>

namespace varnholt::test {

// "APIC" content: encoding byte, MIME type and a zero byte, picture type, the description in the
// encoding (see EncodeText) with its terminator, the image data.
ByteVector ApicContent(std::uint8_t encoding, std::string_view mimeType, std::uint8_t pictureType,
                       std::u16string_view description, const ByteVector& data,
                       bool bigEndian = false);
// "PIC" content of version 2.2: encoding byte, three-character image format, picture type,
// description with its terminator, the image data.
ByteVector PicContent(std::uint8_t encoding, std::string_view format, std::uint8_t pictureType,
                      std::u16string_view description, const ByteVector& data);

// Image data that differs at every offset and holds FF 00 and FF E0 pairs (the bytes
// unsynchronisation is about), `count` bytes long.
ByteVector PictureData(std::size_t count);

// The start of a JPEG image: SOI, an APP0 "JFIF" segment, a quantisation table segment, then a
// start-of-frame segment with the marker `sofMarker` (C0 baseline, C2 progressive), 8-bit
// precision, the height and width and three components, then SOS and a little scan data, EOI.
ByteVector JpegImage(std::uint16_t width, std::uint16_t height, std::uint8_t sofMarker = 0xC0);
// A PNG image: signature, IHDR chunk with the size (8-bit RGB), an IEND chunk (CRCs zero).
ByteVector PngImage(std::uint32_t width, std::uint32_t height);

// The first `count` bytes of `image` (a truncated copy).
ByteVector FirstBytes(const ByteVector& image, std::size_t count);

// A file in three parts: `Prefix`, then `HoleBytes` zero bytes, then `Rest`.
struct HoledFileRec {
    ByteVector Prefix;
    std::uint64_t HoleBytes = 0;
    ByteVector Rest;
};

// Writes the file and then `tail`; the zero bytes are left to the file system as a hole, so a
// file of any size costs little to make.
void WriteHoledFile(const std::string& path, const HoledFileRec& file, const ByteVector& tail = {});

// An ID3v2 tag whose first frame is an "APIC" picture of `DataBytes` bytes of image data (at
// least the image's): `Image`, then zero bytes.
struct LargePictureSpec {
    std::uint8_t Version = 3;         // 3 or 4
    bool TagUnsynchronised = false;   // version 3: everything behind the tag header
    bool FrameUnsynchronised = false; // version 4: the picture's content (frame flag 0x02)
    std::uint8_t PictureType = 3;
    std::uint64_t DataBytes = 0;
    ByteVector Image = JpegImage(800, 600);
    ByteVector After; // whole frames behind the picture, stored as they stand
};

// The tag as a file in three parts (the hole inside the picture's image data); the picture's
// content begins with ApicContent(0, "image/jpeg", PictureType, u"", {}).
HoledFileRec LargePictureTag(const LargePictureSpec& spec);

} // namespace varnholt::test
