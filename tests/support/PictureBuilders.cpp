/*
 * Assembles picture frames and small images as byte vectors that callers can cut, wrap or write
 * out. The segment and chunk writers append to a vector handed to them, and the image functions
 * string their output together behind a fixed signature. LargePictureTag describes a big tag as
 * two short byte runs around a count of zeros, and WriteHoledFile turns that description into a
 * file, so the zeros take no memory.
 */
#include "tests/support/PictureBuilders.h"

#include "tests/support/ID3v2Builder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace varnholt::test {

namespace {

void PutU16BE(ByteVector& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// A JPEG marker segment: FF, marker, 16-bit length counting itself, the payload.
void PutSegment(ByteVector& out, std::uint8_t marker, const ByteVector& payload)
{
    out.push_back(0xFF);
    out.push_back(marker);
    // The length covers its own two bytes but not the marker, so a 65-byte payload is stored as
    // 67. A payload over 65533 bytes would not fit the 16 bits.
    PutU16BE(out, static_cast<std::uint16_t>(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
}

// A PNG chunk: 32-bit length, type, data, CRC (left zero; the size reader does not check it).
void PutChunk(ByteVector& out, std::string_view type, const ByteVector& data)
{
    const ByteVector length = U32BEBytes(static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), 4, 0);
}

} // namespace

ByteVector ApicContent(std::uint8_t encoding, std::string_view mimeType, std::uint8_t pictureType,
                       std::u16string_view description, const ByteVector& data, bool bigEndian)
{
    ByteVector out{encoding};
    out.insert(out.end(), mimeType.begin(), mimeType.end());
    out.push_back(0);
    out.push_back(pictureType);
    const ByteVector text = EncodeText(encoding, description, bigEndian);
    out.insert(out.end(), text.begin(), text.end());
    const ByteVector end = Terminator(encoding);
    out.insert(out.end(), end.begin(), end.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

ByteVector PicContent(std::uint8_t encoding, std::string_view format, std::uint8_t pictureType,
                      std::u16string_view description, const ByteVector& data)
{
    ByteVector out{encoding};
    // No terminator follows the format, so it must be exactly three characters; one more or fewer
    // would shift the picture type for a reader.
    out.insert(out.end(), format.begin(), format.end());
    out.push_back(pictureType);
    const ByteVector text = EncodeText(encoding, description);
    out.insert(out.end(), text.begin(), text.end());
    const ByteVector end = Terminator(encoding);
    out.insert(out.end(), end.begin(), end.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

ByteVector PictureData(std::size_t count)
{
    ByteVector out(count);
    // The i / 509 term shifts the pattern by one every 509 bytes; without it the values would
    // repeat every 256 bytes.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((i * 13 + i / 509 + 1) & 0xFF);
    // Pairs stand at 0, 97, 194 and so on, FF 00 and FF E0 by turns. The bound leaves out a pair
    // that would not fit: with 98 bytes the one at 97 is dropped.
    for (std::size_t i = 0; i + 1 < count; i += 97) {
        out[i] = 0xFF;
        out[i + 1] = (i / 97) % 2 == 0 ? 0x00 : 0xE0;
    }
    return out;
}

ByteVector JpegImage(std::uint16_t width, std::uint16_t height, std::uint8_t sofMarker)
{
    ByteVector out{0xFF, 0xD8};
    PutSegment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    ByteVector table{0x00};
    table.resize(65, 0x10);
    PutSegment(out, 0xDB, table);
    ByteVector frame{8};
    PutU16BE(frame, height);
    PutU16BE(frame, width);
    frame.insert(frame.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    PutSegment(out, sofMarker, frame);
    PutSegment(out, 0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0});
    // Inside scan data FF 00 stands for a plain FF, so it does not end the scan as a marker would.
    out.insert(out.end(), {0x12, 0x34, 0xFF, 0x00, 0x56});
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

ByteVector PngImage(std::uint32_t width, std::uint32_t height)
{
    ByteVector out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ByteVector header = Concat({U32BEBytes(width), U32BEBytes(height), {8, 2, 0, 0, 0}});
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IEND", {});
    return out;
}

ByteVector FirstBytes(const ByteVector& image, std::size_t count)
{
    return ByteVector(image.begin(),
                      image.begin() + static_cast<std::ptrdiff_t>(std::min(count, image.size())));
}

void WriteHoledFile(const std::string& path, const HoledFileRec& file, const ByteVector& tail)
{
    WriteFileBytes(path, file.Prefix);
    // Growing the file makes the gap read as zeros, and append mode then puts Rest behind it:
    // after a 100-byte prefix and a hole of 1000, Rest starts at offset 1100.
    std::filesystem::resize_file(path, file.Prefix.size() + file.HoleBytes);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(file.Rest.data()),
              static_cast<std::streamsize>(file.Rest.size()));
    out.write(reinterpret_cast<const char*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
    // Closing first flushes the buffer, so a write that fails at this point is still seen by the
    // check below.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

HoledFileRec LargePictureTag(const LargePictureSpec& spec)
{
    const ByteVector head = ApicContent(0, "image/jpeg", spec.PictureType, u"", {});
    const bool unsynchronised = spec.TagUnsynchronised || spec.FrameUnsynchronised;
    const ByteVector start = Concat({head, spec.Image});
    // The hole needs no such step: zeros hold no FF byte and are stored unchanged.
    const ByteVector storedStart = unsynchronised ? Unsynchronise(start) : start;
    // DataBytes must be at least the image's size, as this is unsigned and would wrap. The default
    // image has 129 bytes, so 1000 data bytes leave a hole of 871.
    const std::uint64_t hole = spec.DataBytes - spec.Image.size();
    // A version 4 size counts the stored bytes, a version 3 one the bytes as decoded.
    const std::uint64_t frameSize =
        spec.Version == 4 ? storedStart.size() + hole : head.size() + spec.DataBytes;
    const auto size = static_cast<std::uint32_t>(frameSize);
    ByteVector frameHeader =
        Concat({BytesOf("APIC"),
                spec.Version == 4 ? SynchsafeBytes(size) : U32BEBytes(size),
                {0, static_cast<std::uint8_t>(spec.FrameUnsynchronised ? 0x02 : 0x00)}});
    // With the whole tag unsynchronised the frame header is encoded too; with the frame flag alone
    // it stays plain.
    if (spec.TagUnsynchronised)
        frameHeader = Unsynchronise(frameHeader);
    HoledFileRec file;
    file.HoleBytes = hole;
    file.Rest = spec.After;
    const ByteVector frames = Concat({frameHeader, storedStart});
    // Counts the stored bytes behind the 10-byte tag header, hole included. The synchsafe field
    // has 28 bits, so the sum must stay below 268435456.
    const std::uint64_t tagSize = frames.size() + hole + spec.After.size();
    file.Prefix =
        Concat({BytesOf("ID3"),
                {spec.Version, 0, static_cast<std::uint8_t>(spec.TagUnsynchronised ? 0x80 : 0x00)},
                SynchsafeBytes(static_cast<std::uint32_t>(tagSize)),
                frames});
    return file;
}

} // namespace varnholt::test
