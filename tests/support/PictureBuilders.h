#pragma once
// Builds attached-picture frame contents and small image files for tests: the content of an
// ID3v2.3/2.4 "APIC" and an ID3v2.2 "PIC" frame, a JPEG and a PNG image header of a given size.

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

} // namespace varnholt::test
