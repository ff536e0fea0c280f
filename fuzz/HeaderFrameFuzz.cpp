// Header frames on arbitrary blocks: what the reader finds lies inside the frame; a rewrite
// changes only the Xing fields and the LAME extension's figures, reads back as what was written
// and is the same when done twice; a new frame reads back as what it was made of; the CRC-16
// agrees with a bitwise one, continued and combined over any split and any length.
//
// Input: the block from the front; from the end the stream figures (frames, bytes, the bit-rate
// flag, music CRC, padding, the seek table), a split point and two lengths for the CRC checks.

#include "FuzzSupport.h"

#include "formats/VBRFrame.h"

#include <algorithm>
#include <array>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <string_view>
#include <vector>

using namespace varnholt;
using fuzz::Require;

namespace {

// Xing layout, offsets from the identifier: flags at 4, then the fields the flags name: frames
// (4 bytes), bytes (4), seek table (100), quality (4). The LAME extension is 36 bytes.
constexpr std::size_t FullFields = 120;
constexpr std::size_t LameLength = 36;

// Reads four bytes, highest first. There is no range check: the caller must know that `at + 4`
// lies within the span.
std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

std::uint16_t U16At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// The reference for Crc16: one bit per step, lowest bit first, with no table. Passing an earlier
// result as `crc` continues it. From 0, the single byte 0x01 goes through 0xA001 and 0xF001 and
// ends as 0xC0C1 after eight steps.
std::uint16_t BitwiseCrc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0)
{
    unsigned value = crc;
    for (const std::uint8_t byte : bytes) {
        value ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) != 0 ? (value >> 1) ^ 0xA001u : value >> 1;
    }
    return static_cast<std::uint16_t>(value);
}

// Saturates instead of cutting off high bits: 0x100000005 becomes 0xFFFFFFFF, not 5.
std::uint32_t Clamp32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Only the length of `text` bounds the comparison, so the caller must make sure that many bytes
// follow `at`.
bool TextAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text)
{
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// The four fields of a header frame that was rewritten or built, as `figures` and `quality`.
void CheckFields(std::span<const std::uint8_t> frame, std::size_t at,
                 const StreamFiguresInfo& figures, std::uint32_t quality)
{
    Require(TextAt(frame, at, figures.VariableBitRate ? "Xing" : "Info"), "identifier");
    // 0x0F names all four fields, which is what fixes the offsets below: 8 and 12 for the counts,
    // 16 for the seek table, 116 for the quality and 120 for the end.
    Require(U32At(frame, at + 4) == 0x0F, "flags");
    Require(U32At(frame, at + 8) == figures.Frames, "frames");
    Require(U32At(frame, at + 12) == Clamp32(figures.Bytes), "bytes");
    Require(std::equal(figures.Toc.begin(), figures.Toc.end(),
                       frame.begin() + static_cast<std::ptrdiff_t>(at + 16)),
            "seek table");
    Require(U32At(frame, at + 116) == quality, "quality");
}

// Checks one result of ReadHeaderFrame against the block it came from. The harness runs it before
// using `info` for slicing, since it proves that the length and the offsets stay inside the block.
void CheckRead(Bytes block, const HeaderFrameInfo& info)
{
    if (info.Kind == HeaderFrameKind::None) {
        Require(info.Length == 0 && !info.HasLameTag && !info.Rewritable, "nothing found");
        return;
    }
    FrameHeaderRec header;
    // This has to hold before the decode, which takes the first four bytes of the block as a frame
    // header.
    Require(IsFrameHeaderAt(block, 0), "a header frame without a frame header");
    DecodeHeader(std::span<const std::uint8_t, 4>(block.data(), 4), header);
    Require(info.Length == GetFrameLength(header) && info.Length <= block.size(), "frame length");
    // The lower bound keeps the identifier behind the four bytes of the frame header.
    Require(info.TagAt >= 4 && info.TagAt + 4 <= info.Length, "identifier outside the frame");
    if (info.Kind == HeaderFrameKind::VBRI) {
        Require(!info.HasLameTag && !info.Rewritable, "a VBRI frame with Xing traits");
        return;
    }
    Require(info.TagAt == GetVBRHeaderOffset(header), "Xing offset");
    if (info.HasLameTag) {
        // The fields are optional, so the extension may start as early as right behind the flags,
        // 8 bytes after the identifier. Only a rewrite puts it at a fixed place.
        Require(info.LameAt >= info.TagAt + 8 && info.LameAt + LameLength <= info.Length,
                "extension outside the frame");
        Require(info.EncoderDelay <= 0xFFF && info.EncoderPadding <= 0xFFF, "12-bit figures");
    }
    // A rewrite stores all four fields whatever the old flags said, so the frame needs room for
    // the full set. With the identifier at 36 that takes 156 bytes, or 192 with an extension.
    Require(info.Rewritable ==
                (info.Length >= info.TagAt + FullFields + (info.HasLameTag ? LameLength : 0)),
            "rewritable");
}

// The quality field of the Xing header at `at`, 0 when its flags name none.
std::uint32_t QualityOf(std::span<const std::uint8_t> frame, std::size_t at)
{
    const std::uint32_t flags = U32At(frame, at + 4);
    if ((flags & 0x08u) == 0)
        return 0;
    // Each field named by a lower flag pushes the quality back. Flags 0x0B (no seek table) put it
    // at `at + 16`, flags 0x0F at `at + 116`.
    std::size_t qualityAt = at + 8;
    qualityAt += (flags & 0x01u) != 0 ? 4 : 0;
    qualityAt += (flags & 0x02u) != 0 ? 4 : 0;
    qualityAt += (flags & 0x04u) != 0 ? 100 : 0;
    return U32At(frame, qualityAt);
}

void CheckRewrite(const std::vector<std::uint8_t>& before, const HeaderFrameInfo& info,
                  const StreamFiguresInfo& figures)
{
    std::vector<std::uint8_t> frame = before;
    const bool rewritten = RewriteHeaderFrame(frame, figures);
    Require(rewritten == (info.Rewritable && info.Length == before.size()), "rewrite refused");
    if (!rewritten) {
        Require(frame == before, "a refused rewrite changed the frame");
        return;
    }
    const std::size_t at = info.TagAt;
    Require(
        std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(at), frame.begin()),
        "bytes in front of the Xing header changed");
    CheckFields(frame, at, figures, QualityOf(before, at));

    const HeaderFrameInfo back = ReadHeaderFrame(frame);
    CheckRead(frame, back);
    Require(back.Kind == (figures.VariableBitRate ? HeaderFrameKind::Xing : HeaderFrameKind::Info),
            "kind read back");
    Require(back.Length == info.Length && back.TagAt == at && back.Rewritable, "frame read back");
    Require(back.HasLameTag == info.HasLameTag, "extension read back");
    const std::size_t lameAt = at + FullFields;
    if (info.HasLameTag) {
        Require(back.LameAt == lameAt, "extension moved behind the fields");
        Require(back.EncoderDelay == info.EncoderDelay, "delay kept");
        Require(back.EncoderPadding == (figures.EncoderPadding & 0x0FFF), "padding");
        Require(back.MusicLength == Clamp32(figures.Bytes), "music length");
        Require(back.MusicCRC == figures.MusicCRC, "music CRC");
        Require(U16At(frame, lameAt + 34) ==
                    BitwiseCrc16(std::span<const std::uint8_t>(frame).first(lameAt + 34)),
                "extension CRC");
        // The encoder text and everything else but the replaced figures, the method and the
        // cleared ReplayGain fields (peak, radio and audiophile gain) are the old extension's.
        const auto old = std::span<const std::uint8_t>(before).subspan(info.LameAt, LameLength);
        const auto now = std::span<const std::uint8_t>(frame).subspan(lameAt, LameLength);
        Require(
            std::all_of(now.begin() + 11, now.begin() + 19, [](std::uint8_t b) { return b == 0; }),
            "ReplayGain cleared");
        Require(std::equal(old.begin(), old.begin() + 9, now.begin()) && old[10] == now[10] &&
                    std::equal(old.begin() + 19, old.begin() + 22, now.begin() + 19) &&
                    (old[22] & 0xF0) == (now[22] & 0xF0) &&
                    std::equal(old.begin() + 24, old.begin() + 28, now.begin() + 24),
                "extension bytes kept");
        const unsigned method = old[9] & 0x0Fu;
        const bool constant = method == 1 || method == 8;
        const bool variable = method == 2 || (method >= 3 && method <= 6) || method == 9;
        const bool contradicts = figures.VariableBitRate ? constant : variable;
        Require(now[9] == (contradicts ? (old[9] & 0xF0) : old[9]), "method");
    } else {
        Require(std::all_of(frame.begin() + static_cast<std::ptrdiff_t>(lameAt), frame.end(),
                            [](std::uint8_t b) { return b == 0; }),
                "stale bytes behind the fields");
    }

    std::vector<std::uint8_t> again = frame;
    Require(RewriteHeaderFrame(again, figures) && again == frame, "a second rewrite differs");
}

// `audioHeader` may be any four bytes. NewHeaderFrameLength and BuildHeaderFrame must agree on the
// size, including 0 for bytes that are no frame header.
void CheckBuild(std::span<const std::uint8_t, 4> audioHeader, const StreamFiguresInfo& figures)
{
    const std::size_t length = NewHeaderFrameLength(audioHeader);
    const std::vector<std::uint8_t> frame = BuildHeaderFrame(audioHeader, figures);
    Require(frame.size() == length, "built length");
    if (!IsFrameHeader(audioHeader)) {
        Require(length == 0, "a frame for no header");
        return;
    }
    // Even a valid header may yield no frame, and the indexing below needs one.
    if (frame.empty())
        return;
    // Bit 0 of the second byte is set, meaning that no checksum follows the header. In the third
    // byte the sample rate bits stay while the padding and private bits are cleared, so a low half
    // of 6 becomes 4. Its upper half is the bit rate, which the builder chooses.
    Require(frame[0] == 0xFF && frame[1] == (audioHeader[1] | 0x01) &&
                (frame[2] & 0x0F) == (audioHeader[2] & 0x0C) && frame[3] == audioHeader[3],
            "built frame header");
    const HeaderFrameInfo info = ReadHeaderFrame(frame);
    CheckRead(frame, info);
    Require(info.Kind == (figures.VariableBitRate ? HeaderFrameKind::Xing : HeaderFrameKind::Info),
            "built kind");
    Require(info.Length == length && info.Rewritable && !info.HasLameTag, "built frame read back");
    CheckFields(frame, info.TagAt, figures, 0);
    for (std::size_t i = 4; i < frame.size(); ++i)
        if (i < info.TagAt || i >= info.TagAt + FullFields)
            Require(frame[i] == 0, "built frame not zero elsewhere");
    // One bit rate less would not have held the fields.
    FrameHeaderRec header;
    DecodeHeader(std::span<const std::uint8_t, 4>(frame.data(), 4), header);
    // Index 1 is the lowest bit rate, and 0 names none, so there is nothing smaller to compare
    // with.
    if (header.BitRateIndex > 1) {
        --header.BitRateIndex;
        Require(GetFrameLength(header) < info.TagAt + FullFields, "not the smallest bit rate");
    }
    std::vector<std::uint8_t> again = frame;
    Require(RewriteHeaderFrame(again, figures) && again == frame, "a rewrite of a new frame");
}

// `split` may be anything from 0 to the block's size; at either end one half is empty and both
// identities must still hold. `a`, `b` and `c` are arbitrary values, not sums of real data.
void CheckCrc(Bytes block, std::size_t split, std::uint64_t lengthB, std::uint64_t lengthC,
              std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    const std::uint16_t whole = Crc16(block);
    Require(whole == BitwiseCrc16(block), "CRC against the bitwise one");
    const Bytes front = block.first(split);
    const Bytes back = block.subspan(split);
    Require(Crc16(back, Crc16(front)) == whole, "CRC continued");
    Require(Crc16Combine(Crc16(front), Crc16(back), back.size()) == whole, "CRC combined");

    // Combining carries A's CRC across B's length as zero bytes would.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(lengthB % 4096));
    Require(Crc16Combine(a, b, zeros.size()) == (Crc16(zeros, a) ^ b), "combine over zeros");
    // Any lengths up to 2^40 (far beyond a file's; each bit costs a matrix square): (A B) C is
    // A (B C).
    lengthB &= (std::uint64_t{1} << 40) - 1;
    // With both lengths below 2^40 their sum stays below 2^41. Unmasked 64-bit lengths could wrap
    // when added, and the two sides would then differ for no fault of the CRC.
    lengthC &= (std::uint64_t{1} << 40) - 1;
    Require(Crc16Combine(Crc16Combine(a, b, lengthB), c, lengthC) ==
                Crc16Combine(a, Crc16Combine(b, c, lengthC), lengthB + lengthC),
            "combine is associative");
}

} // namespace

// Splits the input, then runs the read, rewrite, build and CRC checks on it. The build and CRC
// checks run even when no header frame is found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The integers are taken from the end of the data, and read as 0 once it runs out. Their order
    // is the input format: moving a call changes what saved inputs mean.
    FuzzedDataProvider provider(data, size);
    StreamFiguresInfo figures;
    figures.Frames = provider.ConsumeIntegral<std::uint32_t>();
    figures.Bytes = provider.ConsumeIntegral<std::uint64_t>();
    figures.VariableBitRate = provider.ConsumeBool();
    figures.MusicCRC = provider.ConsumeIntegral<std::uint16_t>();
    figures.EncoderPadding = provider.ConsumeIntegral<std::uint16_t>();
    for (std::uint8_t& entry : figures.Toc)
        entry = provider.ConsumeIntegral<std::uint8_t>();
    const auto split = provider.ConsumeIntegral<std::uint16_t>();
    const auto lengthB = provider.ConsumeIntegral<std::uint64_t>();
    const auto lengthC = provider.ConsumeIntegral<std::uint64_t>();
    const auto crcs = provider.ConsumeIntegral<std::uint64_t>();
    // Takes whatever is left, so it must follow all the other reads.
    const std::vector<std::uint8_t> bytes = provider.ConsumeRemainingBytes<std::uint8_t>();
    const Bytes block(bytes);

    const HeaderFrameInfo info = ReadHeaderFrame(block);
    CheckRead(block, info);
    if (info.Kind != HeaderFrameKind::None) {
        // The copy is cut to the frame because a rewrite accepts nothing longer. CheckRead has
        // just shown that the length does not exceed the block.
        CheckRewrite(std::vector<std::uint8_t>(
                         bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(info.Length)),
                     info, figures);
        if (bytes.size() != info.Length)
            CheckRewrite(bytes, info, figures); // refused: the span is not the frame
    }

    std::array<std::uint8_t, 4> audioHeader{};
    // Inputs shorter than four bytes leave zeros at the end of the header.
    std::copy_n(bytes.begin(), std::min<std::size_t>(4, bytes.size()), audioHeader.begin());
    CheckBuild(audioHeader, figures);

    // The `+ 1` lets the split fall behind the last byte too: with 10 bytes, 10 stays 10 and 25
    // becomes 3. The low 48 bits of `crcs` supply the three CRC values.
    CheckCrc(block, split % (bytes.size() + 1), lengthB, lengthC, static_cast<std::uint16_t>(crcs),
             static_cast<std::uint16_t>(crcs >> 16), static_cast<std::uint16_t>(crcs >> 32));
    return 0;
}
