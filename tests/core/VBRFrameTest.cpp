/*
 * Checks reading, rewriting and building of the Xing, Info and VBRI header frames that stand in
 * front of an MP3 stream, along with the CRC-16 they use. Frames are assembled byte by byte with
 * the support builders, passed to the code under test and then examined both through
 * ReadHeaderFrame and at raw offsets, so that reader and writer cannot hide a shared error. In a
 * 44.1 kHz stereo MPEG-1 frame the Xing fields start at 36 and take 120 bytes, which puts the LAME
 * extension at 156.
 */
#include "formats/VBRFrame.h"

#include "tests/support/FrameBuilder.h"
#include "tests/support/RowName.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <string>

namespace varnholt::test {
namespace {

Bytes Block(const ByteVector& bytes)
{
    return Bytes(bytes.data(), bytes.size());
}

// Big-endian, as the header fields are stored. The bytes are widened to an unsigned type before
// shifting, because a byte from 0x80 up shifted by 24 would not fit into an int. The caller must
// make sure that four bytes are there.
std::uint32_t U32At(const ByteVector& bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

std::uint16_t U16At(const ByteVector& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Mode 3 is a single channel. Its side information is 17 bytes instead of 32, which moves the Xing
// header in an MPEG-1 frame from 4 + 32 = 36 to 4 + 17 = 21.
FrameSpec Mono(FrameSpec spec)
{
    spec.ModeIndex = 3;
    return spec;
}

FrameSpec Mpeg2(FrameSpec spec)
{
    spec.VersionIndex = 2;
    spec.BitRateIndex = 8; // 64 kbit/s, 22050 Hz
    return spec;
}

struct DetectRow {
    const char* Name;
    ByteVector Bytes;
    HeaderFrameKind Kind;
    // Offset of the identifier from the start of the frame. Rows of kind None are compared by kind
    // only, so this and the fields below do not matter there.
    std::size_t TagAt;
    bool HasLameTag;
    bool Rewritable;
};

class ReadHeaderFrameTest : public ::testing::TestWithParam<DetectRow> {};

TEST_P(ReadHeaderFrameTest, FindsKindPlaceAndExtension)
{
    const DetectRow& row = GetParam();
    const HeaderFrameInfo info = ReadHeaderFrame(Block(row.Bytes));
    EXPECT_EQ(info.Kind, row.Kind);
    if (row.Kind == HeaderFrameKind::None)
        return;
    EXPECT_EQ(info.TagAt, row.TagAt);
    // The expected length is worked out from the frame's own header bytes, so each row is checked
    // against its bit rate and version without a length column in the table.
    EXPECT_EQ(info.Length, FrameLength(SpecOfHeader(row.Bytes.data())));
    EXPECT_EQ(info.HasLameTag, row.HasLameTag);
    EXPECT_EQ(info.Rewritable, row.Rewritable);
}

// A LAME frame whose encoder text reads `text`, with its CRC made valid or broken.
ByteVector Relabelled(const std::string& text, bool validCrc)
{
    ByteVector frame = MakeLameFrame(FrameSpec{}, 1, 1, LameSpec{});
    PutText(frame, 156, text);
    // Made after the text is put in, because the CRC covers the frame from its first byte through
    // offset 189, encoder text included. It is stored big-endian at 190; flipping its lowest bit
    // is enough to break it.
    const std::uint16_t crc = BitwiseCrc16(frame.data(), 156 + 34);
    frame[156 + 34] = static_cast<std::uint8_t>(crc >> 8);
    frame[156 + 35] = static_cast<std::uint8_t>((crc & 0xFF) ^ (validCrc ? 0 : 1));
    return frame;
}

// Shortens a frame without touching its header, which may then announce more bytes than are left.
ByteVector Cut(ByteVector bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

const FrameSpec Cbr128{};
const LameSpec Lame{};

// The last rows sit at the limits. At 128 kbit/s a frame is 417 bytes long, so one cut to 400 is
// incomplete and counts as none. ShortXing is complete with its 104 bytes, but the fields would
// reach to 156, so it is recognised and yet cannot be rewritten. VBRI is recognised too, but is
// not a layout the rewrite handles.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadHeaderFrameTest,
    ::testing::Values(
        DetectRow{"Xing", MakeXingFrame(Cbr128, 10, 4170, 0, ""), HeaderFrameKind::Xing, 36, false,
                  true},
        DetectRow{"Info", MakeXingFrame(Cbr128, 10, 4170, 0, "", "Info"), HeaderFrameKind::Info, 36,
                  false, true},
        DetectRow{"InfoWithLame", MakeLameFrame(Cbr128, 10, 4170, Lame), HeaderFrameKind::Info, 36,
                  true, true},
        // An extension counts by its CRC or by its encoder text.
        DetectRow{"LameByCrc", Relabelled("Other1.0", true), HeaderFrameKind::Info, 36, true, true},
        DetectRow{"LameByText", Relabelled("LAME3.90", false), HeaderFrameKind::Info, 36, true,
                  true},
        DetectRow{"LavcByText", Relabelled("Lavc59.37", false), HeaderFrameKind::Info, 36, true,
                  true},
        DetectRow{"NoLame", Relabelled("Other1.0", false), HeaderFrameKind::Info, 36, false, true},
        DetectRow{"MonoXing", MakeXingFrame(Mono(Cbr128), 1, 1, 0, ""), HeaderFrameKind::Xing, 21,
                  false, true},
        DetectRow{"Mpeg2Xing", MakeXingFrame(Mpeg2(Cbr128), 1, 1, 0, ""), HeaderFrameKind::Xing, 21,
                  false, true},
        DetectRow{"VBRI", MakeVBRIFrame(Cbr128, 10, 4170), HeaderFrameKind::VBRI, 36, false, false},
        // A frame of 32 kbit/s (104 bytes) holds the identifier but not the whole layout.
        DetectRow{"ShortXing", Cut(MakeXingFrame(FrameSpec{.BitRateIndex = 1}, 1, 1), 104),
                  HeaderFrameKind::Xing, 36, false, false},
        DetectRow{"AudioFrame", MakeFrame(Cbr128), HeaderFrameKind::None, 0, false, false},
        DetectRow{"FrameCutOff", Cut(MakeXingFrame(Cbr128, 1, 1), 400), HeaderFrameKind::None, 0,
                  false, false},
        DetectRow{"Empty", ByteVector{}, HeaderFrameKind::None, 0, false, false}),
    test::RowName());

TEST(ReadHeaderFrameTest, ReadsTheLameFields)
{
    // Method, delay, padding, music length and music CRC, each with a value of its own, so that
    // two fields read in the wrong order cannot pass. Delay and padding share three bytes at 12
    // bits each, so neither may exceed 4095.
    const LameSpec lame{4, 1105, 1234, 99999, 0xBEEF};
    const HeaderFrameInfo info = ReadHeaderFrame(Block(MakeLameFrame(Cbr128, 7, 8, lame)));
    ASSERT_TRUE(info.HasLameTag);
    EXPECT_EQ(info.Frames, 7u);
    EXPECT_EQ(info.LameAt, 156u);
    EXPECT_EQ(info.EncoderDelay, 1105);
    EXPECT_EQ(info.EncoderPadding, 1234);
    EXPECT_EQ(info.MusicLength, 99999u);
    EXPECT_EQ(info.MusicCRC, 0xBEEF);
}

TEST(Crc16Test, KnownValueAndEveryLengthAgainstBitwise)
{
    const ByteVector check = BytesOf("123456789");
    EXPECT_EQ(Crc16(Block(check)), 0xBB3D); // CRC-16/ARC check value
    ByteVector data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    // Steps of 7 pass through each remainder modulo 8, so lengths that are not a multiple of a
    // word are tested as well as whole ones. The start value 0x1234 shows that a running CRC can
    // be continued.
    for (std::size_t size = 0; size <= data.size(); size += 7)
        EXPECT_EQ(Crc16(Bytes(data.data(), size), 0x1234), BitwiseCrc16(data.data(), size, 0x1234))
            << size;
}

TEST(Crc16Test, CombineEqualsTheCrcOfTheJoinedBytes)
{
    ByteVector data(5000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    // Splits at 0 and 5000 leave one side empty, where combining has to return the other side's
    // CRC unchanged.
    for (const std::size_t split : {0u, 1u, 8u, 1000u, 4999u, 5000u}) {
        const std::uint16_t a = Crc16(Bytes(data.data(), split));
        const std::uint16_t b = Crc16(Bytes(data.data() + split, data.size() - split));
        // The length passed is that of the second part: the first CRC has to be carried forward
        // over that many bytes before the two can be joined.
        EXPECT_EQ(Crc16Combine(a, b, data.size() - split), Crc16(Block(data))) << split;
    }
}

StreamFiguresInfo Figures(bool variable)
{
    StreamFiguresInfo figures;
    figures.Frames = 123456;
    figures.Bytes = 0x1'0000'0005; // beyond 32 bits: held as 2^32 - 1
    // Entries 0, 1, 2 and so on differ from one another, so a seek table written one byte off is
    // noticed.
    std::iota(figures.Toc.begin(), figures.Toc.end(), std::uint8_t{0});
    figures.VariableBitRate = variable;
    figures.MusicCRC = 0xCAFE;
    figures.EncoderPadding = 0x0ABC;
    return figures;
}

void ExpectXingFields(const ByteVector& frame, std::size_t at, const StreamFiguresInfo& figures)
{
    EXPECT_EQ(std::string(frame.begin() + static_cast<std::ptrdiff_t>(at),
                          frame.begin() + static_cast<std::ptrdiff_t>(at + 4)),
              figures.VariableBitRate ? "Xing" : "Info");
    // The flags say that frame count, byte count, seek table and quality are all present. The
    // quality itself, at offset 116, is left to the callers, since it depends on the old frame.
    EXPECT_EQ(U32At(frame, at + 4), 0x0Fu);
    EXPECT_EQ(U32At(frame, at + 8), figures.Frames);
    // Holds only for figures from Figures(), whose byte count does not fit into 32 bits and is
    // stored as the largest value instead of being cut to 5.
    EXPECT_EQ(U32At(frame, at + 12), 0xFFFFFFFFu);
    for (std::size_t i = 0; i < SeekTableSize; ++i)
        EXPECT_EQ(frame[at + 16 + i], figures.Toc[i]) << i;
}

TEST(RewriteHeaderFrameTest, LameFrameGetsTheStreamsFiguresAndValidCrcs)
{
    const LameSpec lame{1, 576, 1000, 4170, 0x1111};
    ByteVector frame = MakeLameFrame(Cbr128, 10, 4170, lame);
    PutU32BE(frame, 36 + 116, 57); // quality
    // The lowpass, the ReplayGain of this stream alone (peak, radio and audiophile gain), and
    // the encoding flags behind them, the extension's CRC made over them.
    const std::size_t lameAt = 156;
    for (std::size_t i = 10; i < 20; ++i)
        frame[lameAt + i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::uint16_t crc = BitwiseCrc16(frame.data(), lameAt + 34);
    frame[lameAt + 34] = static_cast<std::uint8_t>(crc >> 8);
    frame[lameAt + 35] = static_cast<std::uint8_t>(crc & 0xFF);
    // RewriteHeaderFrame works in place, so the old bytes have to be saved for the comparisons at
    // the end.
    const ByteVector before = frame;
    const StreamFiguresInfo figures = Figures(true);

    ASSERT_TRUE(RewriteHeaderFrame(frame, figures));
    ASSERT_EQ(frame.size(), before.size());
    ExpectXingFields(frame, 36, figures);
    EXPECT_EQ(U32At(frame, 36 + 116), 57u) << "quality kept";
    EXPECT_EQ(std::string(frame.begin() + lameAt, frame.begin() + lameAt + 9), "LAME3.100");
    EXPECT_EQ(frame[lameAt + 10], 0xAA) << "lowpass kept";
    for (std::size_t i = 11; i < 19; ++i)
        EXPECT_EQ(frame[lameAt + i], 0) << "ReplayGain byte " << i << " cleared";
    EXPECT_EQ(frame[lameAt + 19], 0xB3) << "encoding flags kept";
    // The lower half of this byte is the encoding method, which goes from 1 to 0; the upper half
    // stays 1.
    EXPECT_EQ(frame[lameAt + 9], 0x10) << "CBR method contradicts a Xing stream: unknown";
    const HeaderFrameInfo info = ReadHeaderFrame(Block(frame));
    EXPECT_TRUE(info.HasLameTag);
    EXPECT_EQ(info.EncoderDelay, 576) << "delay kept";
    EXPECT_EQ(info.EncoderPadding, 0x0ABC);
    EXPECT_EQ(info.MusicLength, 0xFFFFFFFFu);
    EXPECT_EQ(info.MusicCRC, 0xCAFE);
    // Checked directly, because the reader already accepts the extension for its LAME text and
    // would not notice a wrong CRC here.
    EXPECT_EQ(U16At(frame, lameAt + 34), BitwiseCrc16(frame.data(), lameAt + 34));
    // Nothing in front of the Xing header changes, nor anything behind the extension.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 36, frame.begin()));
    EXPECT_TRUE(
        std::equal(before.begin() + lameAt + 36, before.end(), frame.begin() + lameAt + 36));
}

TEST(RewriteHeaderFrameTest, MethodKeptWhereItAgrees)
{
    struct Row {
        std::uint8_t Method;
        bool Variable;
        int Expected;
    };
    // A method survives only where it fits the kind of stream: 1 with a constant rate and 4 with a
    // variable one. In the other rows it ends as 0, for unknown, so the frame does not contradict
    // itself.
    for (const Row row : {Row{1, false, 1}, Row{4, true, 4}, Row{4, false, 0}, Row{8, true, 0},
                          Row{9, false, 0}, Row{0, true, 0}}) {
        ByteVector frame = MakeLameFrame(Cbr128, 1, 1, LameSpec{row.Method});
        ASSERT_TRUE(RewriteHeaderFrame(frame, Figures(row.Variable)));
        EXPECT_EQ(frame[156 + 9] & 0x0F, row.Expected) << int{row.Method} << " " << row.Variable;
    }
}

// A Xing header with frames and bytes only (flags 0x03), so that a LAME extension (delay 576,
// padding 255) stands right behind them, at 52.
ByteVector FrameWithTwoFields(FrameSpec spec)
{
    spec.Fill = 0;
    // Identifier, flags, frame count and byte count take 4 bytes each, so the fields end at 36 +
    // 16 = 52. The two counts stay zero, as the frame is filled with zeros.
    ByteVector frame = MakeFrame(spec);
    PutText(frame, 36, "Xing");
    PutU32BE(frame, 40, 0x03);
    PutText(frame, 52, "LAME3.99r");
    frame[52 + 21] = 0x24; // delay 0x240 = 576, padding 0x0FF
    frame[52 + 22] = 0x00;
    frame[52 + 23] = 0xFF;
    // The CRC range moves with the extension: here it covers the first 86 bytes, not 190.
    const std::uint16_t crc = BitwiseCrc16(frame.data(), 52 + 34);
    frame[52 + 34] = static_cast<std::uint8_t>(crc >> 8);
    frame[52 + 35] = static_cast<std::uint8_t>(crc & 0xFF);
    return frame;
}

TEST(RewriteHeaderFrameTest, FieldsMissingFromTheOldHeaderAreAddedAndTheExtensionMoves)
{
    ByteVector frame = FrameWithTwoFields(FrameSpec{});
    // Makes sure that the reader finds the extension at its early place; without that the test
    // would not show that it moved.
    ASSERT_TRUE(ReadHeaderFrame(Block(frame)).HasLameTag);

    const StreamFiguresInfo figures = Figures(false);
    ASSERT_TRUE(RewriteHeaderFrame(frame, figures));
    ExpectXingFields(frame, 36, figures);
    EXPECT_EQ(U32At(frame, 36 + 116), 0u) << "no quality before: 0";
    const HeaderFrameInfo info = ReadHeaderFrame(Block(frame));
    EXPECT_TRUE(info.HasLameTag);
    // The added seek table and quality take 104 bytes, and 52 + 104 = 156. The new seek table
    // fills 52 to 151, just where the extension stood, so the rewrite has to take the old
    // extension out before it writes the fields.
    EXPECT_EQ(info.LameAt, 156u);
    EXPECT_EQ(info.EncoderDelay, 576);
    EXPECT_EQ(info.EncoderPadding, 0x0ABC);
}

TEST(RewriteHeaderFrameTest, NothingStaleBehindTheFieldsWithoutAnExtension)
{
    // An extension at 156 behind a header without the quality field (flags 0x07): a reader
    // looks for it at 152 and does not find it. Once the rewrite has added the quality field,
    // the old extension must not turn up with the first input's music length and CRC.
    ByteVector frame = MakeLameFrame(Cbr128, 10, 4170, LameSpec{1, 576, 1000, 4170, 0x1111});
    // Drops the quality flag while the bytes stay where they are. The fields now end at 152, four
    // bytes before the extension.
    PutU32BE(frame, 40, 0x07);
    ASSERT_FALSE(ReadHeaderFrame(Block(frame)).HasLameTag);

    const StreamFiguresInfo figures = Figures(false);
    ASSERT_TRUE(RewriteHeaderFrame(frame, figures));
    ExpectXingFields(frame, 36, figures);
    const HeaderFrameInfo info = ReadHeaderFrame(Block(frame));
    EXPECT_TRUE(info.Rewritable);
    EXPECT_FALSE(info.HasLameTag);
    EXPECT_EQ(info.MusicLength, 0u);
    // The whole rest of the frame has to be cleared, not just the encoder text, because a matching
    // CRC alone would also make a reader accept what is left.
    EXPECT_TRUE(std::all_of(frame.begin() + 156, frame.end(), [](auto b) { return b == 0; }));
}

TEST(ReadHeaderFrameTest, ZerosBehindTheFieldsAreNoExtensionWhateverTheirCrc)
{
    // Two seek-table bytes chosen so that the CRC of the frame up to the extension's CRC field
    // is 0, which the zeros there match.
    ByteVector frame = MakeXingFrame(Cbr128, 10, 4170, 0, "");
    // The first 52 bytes do not change in the search, so their CRC is made once and used as the
    // start value for the 138 bytes behind them. Offset 52 is the first byte of the seek table.
    const std::uint16_t front = BitwiseCrc16(frame.data(), 52);
    // Wider than the 16 bits searched: a 16-bit counter would wrap from 0xFFFF to 0 and the loop
    // condition could not end it.
    std::uint32_t value = 0;
    for (; value <= 0xFFFF; ++value) {
        frame[52] = static_cast<std::uint8_t>(value >> 8);
        frame[53] = static_cast<std::uint8_t>(value);
        if (BitwiseCrc16(frame.data() + 52, 156 + 34 - 52, front) == 0)
            break;
    }
    // A value of 0x10000 would mean that no pair of bytes gave the CRC 0, and the check below
    // would then prove nothing.
    ASSERT_LE(value, 0xFFFFu);
    EXPECT_FALSE(ReadHeaderFrame(Block(frame)).HasLameTag);
}

TEST(RewriteHeaderFrameTest, RefusesWhatItCannotRewrite)
{
    for (ByteVector frame :
         {MakeVBRIFrame(Cbr128, 1, 1), MakeFrame(Cbr128),
          Cut(MakeXingFrame(FrameSpec{.BitRateIndex = 1}, 1, 1), 104),
          // 156 bytes hold the Xing fields (36 + 120) but not the extension behind them.
          FrameWithTwoFields(FrameSpec{.BitRateIndex = 3})}) {
        // A refusal must leave the frame as it was, with no half-written fields, since the caller
        // still holds the only copy.
        const ByteVector before = frame;
        EXPECT_FALSE(RewriteHeaderFrame(frame, Figures(true)));
        EXPECT_EQ(frame, before);
    }
}

struct NewFrameRow {
    const char* Name;
    FrameSpec Audio;
    // The lowest index whose frame holds the 120 bytes of fields behind XingAt.
    std::uint8_t BitRateIndex; // of the new frame
    std::size_t XingAt;
};

class BuildHeaderFrameTest : public ::testing::TestWithParam<NewFrameRow> {};

TEST_P(BuildHeaderFrameTest, SmallestBitRateThatHoldsTheHeader)
{
    const NewFrameRow& row = GetParam();
    FrameSpec audio = row.Audio;
    audio.Padded = true;
    audio.PrivateFlag = true;
    audio.HasCRC = true;
    audio.Copyrighted = true;
    const auto header = FrameHeaderBytes(audio);
    const StreamFiguresInfo figures = Figures(true);

    const ByteVector frame = BuildHeaderFrame(header, figures);
    FrameSpec expected = audio;
    expected.BitRateIndex = row.BitRateIndex;
    expected.Padded = false;
    expected.PrivateFlag = false;
    expected.HasCRC = false;
    EXPECT_EQ(NewHeaderFrameLength(header), FrameLength(expected));
    ASSERT_EQ(frame.size(), FrameLength(expected));
    const auto expectedHeader = FrameHeaderBytes(expected);
    EXPECT_TRUE(std::equal(expectedHeader.begin(), expectedHeader.end(), frame.begin()));
    ExpectXingFields(frame, row.XingAt, figures);
    // One bit rate lower would not hold it.
    FrameSpec smaller = expected;
    // For the first row this goes from 48 to 40 kbit/s, that is from 156 to 130 bytes, while 36 +
    // 120 = 156 are needed. Rows must use an index of at least 2, because index 0 stands for no
    // fixed rate and has no length to compare.
    --smaller.BitRateIndex;
    EXPECT_LT(FrameLength(smaller), row.XingAt + 120);
    const HeaderFrameInfo info = ReadHeaderFrame(Block(frame));
    EXPECT_EQ(info.Kind, HeaderFrameKind::Xing);
    // A frame built from scratch has no encoder's extension to take over, and none may seem to be
    // there.
    EXPECT_FALSE(info.HasLameTag);
}

// The same index means different bit rates in different layers and versions, hence the spread of
// expected values. MPEG-2 and 2.5 stereo frames have 17 bytes of side information and so put the
// header at 21, like MPEG-1 mono. At 8 kHz index 2 is 16 kbit/s, which gives 144 bytes for the 21
// + 120 = 141 needed.
INSTANTIATE_TEST_SUITE_P(
    Rows, BuildHeaderFrameTest,
    ::testing::Values(
        NewFrameRow{"Mpeg1Layer3Stereo", FrameSpec{}, 3, 36}, // 48 kbit/s: 156 bytes
        NewFrameRow{"Mpeg1Layer3Mono", FrameSpec{.ModeIndex = 3}, 3, 21},
        NewFrameRow{"Mpeg1At32kHz", FrameSpec{.SampleRateIndex = 2}, 2, 36}, // 40: 180 bytes
        NewFrameRow{"Mpeg2Layer3", FrameSpec{.VersionIndex = 2, .BitRateIndex = 8}, 6, 21},
        NewFrameRow{"Mpeg25At8kHz",
                    FrameSpec{.VersionIndex = 0, .BitRateIndex = 4, .SampleRateIndex = 2}, 2, 21},
        NewFrameRow{"Mpeg1Layer2", FrameSpec{.LayerIndex = 2, .SampleRateIndex = 1}, 3, 36},
        NewFrameRow{"Mpeg1Layer1", FrameSpec{.LayerIndex = 3}, 5, 36}),
    test::RowName());

TEST(BuildHeaderFrameTest, NothingForAHeaderThatIsNone)
{
    // The first byte lacks the set bits of a frame sync, so this is no MPEG header. Length 0 and
    // an empty frame must go together, so that a caller who reserves space by the length does not
    // leave a gap.
    const std::array<std::uint8_t, 4> junk{0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(NewHeaderFrameLength(junk), 0u);
    EXPECT_TRUE(BuildHeaderFrame(junk, StreamFiguresInfo{}).empty());
}

} // namespace
} // namespace varnholt::test
