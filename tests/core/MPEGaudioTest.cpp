/*
 * Tests MPEG audio analysis from single header bits up to whole files. The first half calls the
 * free functions on blocks in memory: header recognition and decoding, rates and frame length,
 * Xing and VBRI fields, the first-frame search and the encoder signature. The second half writes
 * composed files through a fixture and checks what TMPEGaudio makes of them: where the audio
 * starts and ends between the tags, and whether the frame count comes from a header, a walk over
 * the frames or an estimate from the byte range. LoadFromFile's result and Valid() are separate
 * answers: a file without frames can load with true, and a short one can fail and still be valid.
 */
#include "formats/MPEGaudio.h"

#include "formats/ByteReader.h"
#include "formats/FrameWalker.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/RowName.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace varnholt {
namespace {

using test::ByteVector;
using test::FrameSpec;

// The uint8_t parameters let the tables pass plain hex literals and still brace-initialise the
// array without a narrowing error.
std::array<std::uint8_t, 4> H(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return {b0, b1, b2, b3};
}

// Goes from the builder's bytes through DecodeHeader, so the length tests also depend on the
// decoding. Only header fields are filled; Found, Position and Size keep their defaults.
FrameHeaderRec Decoded(const FrameSpec& spec)
{
    FrameHeaderRec frame;
    DecodeHeader(test::FrameHeaderBytes(spec), frame);
    return frame;
}

// The arguments are the raw index values of the header, not readable numbers: version 3 is MPEG 1,
// 2 is MPEG 2 and 0 is MPEG 2.5; layer 3 is Layer I, 2 is Layer II and 1 is Layer III. Mode 1 is
// joint stereo and 3 is mono, which matters for the place of the Xing header.
FrameSpec Spec(std::uint8_t version, std::uint8_t layer, std::uint8_t bitRateIndex,
               std::uint8_t sampleRateIndex, bool padded = false, std::uint8_t mode = 1)
{
    FrameSpec spec;
    spec.VersionIndex = version;
    spec.LayerIndex = layer;
    spec.BitRateIndex = bitRateIndex;
    spec.SampleRateIndex = sampleRateIndex;
    spec.Padded = padded;
    spec.ModeIndex = mode;
    return spec;
}

// Neither the default 0x20 nor 0x00 can begin a frame sync, which needs 0xFF, so filled stretches
// add no frame candidates.
ByteVector Filled(std::size_t count, std::uint8_t value = 0x20)
{
    return ByteVector(count, value);
}

// ---------------------------------------------------------------------------------------------
// Header test

struct HeaderCase {
    const char* Name;
    std::array<std::uint8_t, 4> Bytes;
    bool IsHeader;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, Recognises)
{
    EXPECT_EQ(IsFrameHeader(GetParam().Bytes), GetParam().IsHeader);
}

// The rows start from FF FB 90 64 and mostly change one field. FB holds the last sync bits,
// version 3, layer 1 and no CRC: EB makes the version the reserved 1, F9 makes the layer the
// reserved 0, and DB clears a sync bit. In the third byte the upper four bits are the bit rate
// index, so 00 and F0 give 0 and 15, and 9C gives sample rate index 3. 66 sets emphasis to the
// reserved 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderTest,
    ::testing::Values(HeaderCase{"Mpeg1Layer3", H(0xFF, 0xFB, 0x90, 0x64), true},
                      HeaderCase{"WithCrc", H(0xFF, 0xFA, 0x90, 0x64), true},
                      HeaderCase{"Mpeg2Layer3", H(0xFF, 0xF3, 0x90, 0x64), true},
                      HeaderCase{"Mpeg25Layer3", H(0xFF, 0xE3, 0x90, 0x64), true},
                      HeaderCase{"Mpeg1Layer1", H(0xFF, 0xFF, 0x10, 0xC0), true},
                      HeaderCase{"Emphasis3", H(0xFF, 0xFB, 0x90, 0x67), true},
                      HeaderCase{"ReservedVersion", H(0xFF, 0xEB, 0x90, 0x64), false},
                      HeaderCase{"ReservedLayer", H(0xFF, 0xF9, 0x90, 0x64), false},
                      HeaderCase{"FreeFormat", H(0xFF, 0xFB, 0x00, 0x64), false},
                      HeaderCase{"BitRateIndex15", H(0xFF, 0xFB, 0xF0, 0x64), false},
                      HeaderCase{"ReservedSampleRate", H(0xFF, 0xFB, 0x9C, 0x64), false},
                      HeaderCase{"ReservedEmphasis", H(0xFF, 0xFB, 0x90, 0x66), false},
                      HeaderCase{"NoSyncFirstByte", H(0xFE, 0xFB, 0x90, 0x64), false},
                      HeaderCase{"NoSyncSecondByte", H(0xFF, 0xDB, 0x90, 0x64), false},
                      HeaderCase{"AllZero", H(0x00, 0x00, 0x00, 0x00), false}),
    test::RowName());

// A header at offset 1 needs bytes 1 to 4, so a block cut to four bytes is one short. The last
// offset is two below the wrap-around: adding 4 to it gives 2, which a check written as offset + 4
// <= size would accept.
TEST(HeaderAt, FalseWhenHeaderDoesNotFitTheBlock)
{
    const ByteVector block = {0x00, 0xFF, 0xFB, 0x90, 0x64};
    EXPECT_TRUE(IsFrameHeaderAt(block, 1));
    EXPECT_FALSE(IsFrameHeaderAt(Bytes(block).first(4), 1));
    EXPECT_FALSE(IsFrameHeaderAt(block, 5));
    EXPECT_FALSE(IsFrameHeaderAt(block, std::numeric_limits<std::size_t>::max() - 1));
}

// ---------------------------------------------------------------------------------------------
// Decoding

// The fields DecodeHeader takes from the header's bits, in their order there.
auto HeaderBits(const FrameHeaderRec& f)
{
    // A tuple lets one EXPECT_EQ compare twelve fields. A field added to the record is not
    // compared until it is added here.
    return std::tuple(f.VersionIndex, f.LayerIndex, f.HasCRC, f.BitRateIndex, f.SampleRateIndex,
                      f.Padded, f.PrivateFlag, f.ModeIndex, f.ModeExtension, f.Copyrighted,
                      f.IsOriginal, f.EmphasisIndex);
}

TEST(DecodeHeader, ReadsEveryField)
{
    // The four fields set here do not come from the header bytes. They get values unlike their
    // defaults so that a decoder that cleared the record would be noticed at the end of the test.
    FrameHeaderRec frame;
    frame.Found = true;
    frame.Position = 77;
    frame.Size = 5;
    frame.ZeroesAfterHeader = true;
    DecodeHeader(H(0xFF, 0xFB, 0x90, 0x64), frame);
    EXPECT_EQ(frame.HeaderBytes, H(0xFF, 0xFB, 0x90, 0x64));
    EXPECT_EQ(HeaderBits(frame), HeaderBits({.VersionIndex = 3,
                                             .LayerIndex = 1,
                                             .BitRateIndex = 9,
                                             .ModeIndex = 1,
                                             .ModeExtension = 2,
                                             .IsOriginal = true}));
    EXPECT_EQ(GetBitRate(frame), 128);
    EXPECT_EQ(GetSampleRate(frame), 44100);
    // 144 * 128000 / 44100 is 417.96, and the length is cut down, not rounded.
    EXPECT_EQ(GetFrameLength(frame), 417);
    // Where and whether it was found is not the header's business.
    EXPECT_TRUE(frame.Found);
    EXPECT_EQ(frame.Position, 77);
    EXPECT_EQ(frame.Size, 5);
    EXPECT_TRUE(frame.ZeroesAfterHeader);
}

TEST(DecodeHeader, ReadsTheRemainingBits)
{
    FrameHeaderRec frame;
    DecodeHeader(H(0xFF, 0xE2, 0x7B, 0xFB), frame);
    EXPECT_EQ(HeaderBits(frame), HeaderBits({.VersionIndex = 0,
                                             .LayerIndex = 1,
                                             .HasCRC = true,
                                             .BitRateIndex = 7,
                                             .SampleRateIndex = 2,
                                             .Padded = true,
                                             .PrivateFlag = true,
                                             .ModeIndex = 3,
                                             .ModeExtension = 3,
                                             .Copyrighted = true,
                                             .IsOriginal = false,
                                             .EmphasisIndex = 3}));
}

// ---------------------------------------------------------------------------------------------
// Rates, coefficient, padding and frame length

struct LengthCase {
    const char* Name;
    FrameSpec Frame;
    unsigned BitRate;
    unsigned SampleRate;
    unsigned Coefficient;
    unsigned Padding;
    unsigned Length;
};

class FrameLengthTest : public ::testing::TestWithParam<LengthCase> {};

// The parts are checked before the length, so a wrong length can be traced to the rate, the
// coefficient or the padding that caused it.
TEST_P(FrameLengthTest, ComputesRatesAndLength)
{
    const auto& row = GetParam();
    const FrameHeaderRec frame = Decoded(row.Frame);
    EXPECT_EQ(GetBitRate(frame), row.BitRate);
    EXPECT_EQ(GetSampleRate(frame), row.SampleRate);
    EXPECT_EQ(GetCoefficient(frame), row.Coefficient);
    EXPECT_EQ(GetPadding(frame), row.Padding);
    EXPECT_EQ(GetFrameLength(frame), row.Length);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLengthTest,
    ::testing::Values(
        LengthCase{"Mpeg1Layer3At128k44100", Spec(3, 1, 9, 0), 128, 44100, 144, 0, 417},
        LengthCase{"Mpeg1Layer3Padded", Spec(3, 1, 9, 0, true), 128, 44100, 144, 1, 418},
        LengthCase{"Mpeg1Layer2At384k32000Padded", Spec(3, 2, 14, 2, true), 384, 32000, 144, 1,
                   1729},
        LengthCase{"Mpeg2Layer3At64k22050", Spec(2, 1, 8, 0), 64, 22050, 72, 0, 208},
        LengthCase{"Mpeg25Layer3At8k8000", Spec(0, 1, 1, 2), 8, 8000, 72, 0, 72},
        LengthCase{"Mpeg25Layer2Longest", Spec(0, 2, 14, 2, true), 160, 8000, 144, 1, 2881},
        // Layer I counts whole four-byte slots: 12 * 32000 / 44100 = 8.7 -> 8 slots.
        LengthCase{"Mpeg1Layer1At32k44100", Spec(3, 3, 1, 0), 32, 44100, 48, 0, 32},
        LengthCase{"Mpeg1Layer1At32k44100Padded", Spec(3, 3, 1, 0, true), 32, 44100, 48, 4, 36},
        LengthCase{"Mpeg1Layer1At448k48000", Spec(3, 3, 14, 1), 448, 48000, 48, 0, 448},
        // 12 * 128000 / 22050 = 69.7 -> 69 slots of 4 bytes.
        LengthCase{"Mpeg2Layer1At128k22050", Spec(2, 3, 8, 0), 128, 22050, 48, 0, 276},
        LengthCase{"Mpeg2Layer1At128k22050Padded", Spec(2, 3, 8, 0, true), 128, 22050, 48, 4, 280},
        LengthCase{"Mpeg25Layer1At256k11025", Spec(0, 3, 14, 0), 256, 11025, 48, 0, 1112}),
    test::RowName());

// Every header that passes the test: the tables agree with the standard's rates (as the
// builder has them), the length with the standard's formula, and no frame exceeds 2881 bytes.
TEST(FrameLength, AgreesWithTheStandardForEveryValidHeader)
{
    // Leaves out the reserved version 1, layer 0, sample rate index 3 and the bit rate indexes 0
    // and 15. What remains is 3 * 3 * 14 * 3 * 2 = 756 headers.
    for (std::uint8_t version : {0, 2, 3})
        for (std::uint8_t layer = 1; layer <= 3; ++layer)
            for (std::uint8_t rate = 1; rate <= 14; ++rate)
                for (std::uint8_t sampling = 0; sampling <= 2; ++sampling)
                    for (bool padded : {false, true}) {
                        const FrameSpec spec = Spec(version, layer, rate, sampling, padded);
                        const FrameHeaderRec frame = Decoded(spec);
                        // Names the combination in each failure message; without it a failed check
                        // in five nested loops would not show which header was meant.
                        SCOPED_TRACE(::testing::Message()
                                     << int{version} << "/" << int{layer} << "/" << int{rate} << "/"
                                     << int{sampling} << "/" << padded);
                        // A header the recogniser refuses stops the test at once, since the
                        // figures that follow mean something only for a valid one.
                        ASSERT_TRUE(IsFrameHeader(test::FrameHeaderBytes(spec)));
                        EXPECT_EQ(GetBitRate(frame), test::FrameBitRate(spec));
                        EXPECT_EQ(GetSampleRate(frame), test::FrameSampleRate(spec));
                        // The coefficient is bytes per frame at equal bit and sample rates, so
                        // times 8 it is the number of samples: 144 is 1152, 72 is 576 and 48 is
                        // 384.
                        EXPECT_EQ(GetCoefficient(frame) * 8u, test::FrameSamples(spec));
                        EXPECT_EQ(GetFrameLength(frame), test::FrameLength(spec));
                        // The bound matters to the first-frame search, which has to find a second
                        // header one frame length further on.
                        EXPECT_LE(GetFrameLength(frame), 2881);
                    }
}

TEST(FrameLength, ReservedAndOutOfRangeIndexesGiveZero)
{
    // Fills the record by hand, because the recogniser would refuse such headers. A reserved index
    // gives a sample rate of 0, and the length formula divides by that rate, so the length must
    // come out as 0 before any division.
    FrameHeaderRec frame;
    frame.VersionIndex = 1; // reserved
    frame.LayerIndex = 1;
    frame.BitRateIndex = 9;
    EXPECT_EQ(GetBitRate(frame), 0);
    EXPECT_EQ(GetSampleRate(frame), 0);
    EXPECT_EQ(GetFrameLength(frame), 0);

    frame.VersionIndex = 3;
    frame.SampleRateIndex = 3; // reserved
    EXPECT_EQ(GetFrameLength(frame), 0);

    // These values lie far outside the two-bit and four-bit ranges and outside the rate tables, so
    // a lookup has to check its index before using it.
    frame.VersionIndex = 200;
    frame.LayerIndex = 200;
    frame.BitRateIndex = 999;
    frame.SampleRateIndex = 999;
    EXPECT_EQ(GetBitRate(frame), 0);
    EXPECT_EQ(GetSampleRate(frame), 0);
    EXPECT_EQ(GetFrameLength(frame), 0);
}

// Offset counts from the first byte of the frame header, not from the end of it.
struct OffsetCase {
    const char* Name;
    std::uint8_t Version;
    std::uint8_t Mode;
    unsigned Offset;
};

class VBROffsetTest : public ::testing::TestWithParam<OffsetCase> {};

// Only version and mode are set, the two fields the offset depends on.
TEST_P(VBROffsetTest, DependsOnVersionAndMono)
{
    FrameHeaderRec frame;
    frame.VersionIndex = GetParam().Version;
    frame.ModeIndex = GetParam().Mode;
    EXPECT_EQ(GetVBRHeaderOffset(frame), GetParam().Offset);
}

// The offset is the four header bytes plus Layer III's side information: 32 bytes for MPEG 1
// stereo, 17 for MPEG 1 mono and for stereo in the lower versions, 9 for mono there. Joint stereo
// and dual channel count as stereo; only mode 3 is mono.
INSTANTIATE_TEST_SUITE_P(
    Cases, VBROffsetTest,
    ::testing::Values(OffsetCase{"Mpeg1Stereo", 3, 0, 36}, OffsetCase{"Mpeg1Dual", 3, 2, 36},
                      OffsetCase{"Mpeg1Mono", 3, 3, 21}, OffsetCase{"Mpeg2Joint", 2, 1, 21},
                      OffsetCase{"Mpeg2Mono", 2, 3, 13}, OffsetCase{"Mpeg25Mono", 0, 3, 13}),
    test::RowName());

// ---------------------------------------------------------------------------------------------
// Xing and VBRI headers

// Every field of a VBR header's record, in their order there.
auto VBRFields(const VBRData& v)
{
    // Lets a test compare a whole record at once, which also shows that fields expected to be
    // empty stayed so.
    return std::tuple(v.Found, v.HeaderID, v.Frames, v.Bytes, v.Quality, v.Vendor);
}

TEST(VBRHeader, ReadsXingCountsQualityAndVendor)
{
    // A default FrameSpec is an MPEG 1 Layer III joint stereo frame of 417 bytes, so its Xing
    // header stands at 36.
    const FrameSpec spec;
    const ByteVector frame = test::MakeXingFrame(spec, 10000, 4000000, 78, "LAME3.100");
    // The vendor field is eight bytes wide, so the ninth character of LAME3.100 is lost.
    EXPECT_EQ(VBRFields(ReadVBRHeader(frame, 36)),
              VBRFields({true, "Xing", 10000, 4000000, 78, "LAME3.10"}));
}

TEST(VBRHeader, KeepsNulBytesOfTheVendorText)
{
    const ByteVector frame = test::MakeXingFrame(FrameSpec{}, 5, 6, 0, "ab");
    // The length is passed to std::string because a plain literal would end at the first NUL and
    // compare as only two characters. The reader hands over the field's eight bytes as they are.
    EXPECT_EQ(ReadXingHeader(frame, 36).Vendor, std::string("ab\0\0\0\0\0\0", 8));
}

TEST(VBRHeader, IgnoresTheXingFlags)
{
    ByteVector frame = test::MakeXingFrame(FrameSpec{}, 300, 90000);
    // The flags follow the four-byte identifier. The counts are read from their fixed places, 8
    // and 12 bytes behind the identifier, whatever the flags say.
    test::PutU32BE(frame, 36 + 4, 0); // the flags claim no counts
    const VBRData vbr = ReadVBRHeader(frame, 36);
    EXPECT_TRUE(vbr.Found);
    EXPECT_EQ(vbr.Frames, 300);
    EXPECT_EQ(vbr.Bytes, 90000);
}

TEST(VBRHeader, ReadsVBRI)
{
    const ByteVector frame = test::MakeVBRIFrame(FrameSpec{}, 1234, 567890, 75);
    // VBRI has no vendor field, so Vendor must be empty.
    EXPECT_EQ(VBRFields(ReadVBRHeader(frame, 36)), VBRFields({true, "VBRI", 1234, 567890, 75, ""}));
}

TEST(VBRHeader, OnlyExactIdentifiersCount)
{
    // The comparison is exact in case and spelling. Info is refused here as well: it marks a
    // constant-rate file, and the analyser treats its count separately, as
    // FrameCountSource::InfoHeader.
    for (const char* id : {"xing", "Info", "VBRi", "XING"}) {
        const ByteVector frame = test::MakeXingFrame(FrameSpec{}, 1, 2, 3, "v", id);
        const VBRData vbr = ReadVBRHeader(frame, 36);
        EXPECT_FALSE(vbr.Found) << id;
        EXPECT_EQ(vbr.Frames, 0) << id;
        EXPECT_EQ(vbr.HeaderID, "") << id;
    }
}

TEST(VBRHeader, CountsAboveInt32AreNegative)
{
    // Both counts use the top bit. The expected values fix the 32 bits that must arrive: the int32
    // minimum has the pattern 0x80000000 and -1 has 0xFFFFFFFF.
    const ByteVector frame = test::MakeXingFrame(FrameSpec{}, 0x80000000u, 0xFFFFFFFFu);
    const VBRData vbr = ReadVBRHeader(frame, 36);
    EXPECT_EQ(vbr.Frames, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(vbr.Bytes, -1);
}

// A header cut off by the block's end keeps the fields that lie wholly inside the block.
TEST(VBRHeader, CutOffXingKeepsTheFieldsThatFit)
{
    const ByteVector frame = test::MakeXingFrame(FrameSpec{}, 300, 90000, 50, "LAME3.100");
    const Bytes all(frame);

    // Relative to the identifier, the vendor text takes bytes 120 to 127, so 127 bytes cut off its
    // last one. It is then left out whole, not shortened, while the quality in front of it is
    // kept.
    VBRData vbr = ReadXingHeader(all.first(36 + 127), 36); // vendor one byte short
    EXPECT_TRUE(vbr.Found);
    EXPECT_EQ(vbr.Frames, 300);
    EXPECT_EQ(vbr.Bytes, 90000);
    EXPECT_EQ(vbr.Quality, 50);
    EXPECT_EQ(vbr.Vendor, "");

    // The byte count takes bytes 12 to 15 and needs 16. The frame count ends at 12 and survives.
    vbr = ReadXingHeader(all.first(36 + 15), 36); // byte count one byte short
    EXPECT_TRUE(vbr.Found);
    EXPECT_EQ(vbr.Frames, 300);
    EXPECT_EQ(vbr.Bytes, 0);
    EXPECT_EQ(vbr.Quality, 0);

    // Without four whole identifier bytes nothing counts as found. The offset at the top of the
    // size_t range checks that the bounds test does not wrap around.
    vbr = ReadVBRHeader(all.first(36 + 3), 36); // identifier cut
    EXPECT_FALSE(vbr.Found);
    EXPECT_FALSE(ReadXingHeader(all.first(36 + 3), 36).Found);
    EXPECT_FALSE(ReadVBRHeader(all, std::numeric_limits<std::size_t>::max()).Found);
}

TEST(VBRHeader, CutOffVBRIKeepsTheFieldsThatFit)
{
    const ByteVector frame = test::MakeVBRIFrame(FrameSpec{}, 1234, 567890, 75);
    // In VBRI the order is quality, byte count, frame count, and the frame count ends at byte 18.
    // With 17 bytes it is the one field lost, whereas a cut Xing header loses its quality before
    // its counts.
    const VBRData vbr = ReadVBRHeader(Bytes(frame).first(36 + 17), 36);
    EXPECT_TRUE(vbr.Found);
    EXPECT_EQ(vbr.Quality, 75);
    EXPECT_EQ(vbr.Bytes, 567890);
    EXPECT_EQ(vbr.Frames, 0);
}

// ---------------------------------------------------------------------------------------------
// First-frame search

constexpr std::size_t AnyPosition = std::numeric_limits<std::size_t>::max();

// A record with recognisable contents. It shows whether a search replaced the caller's record or
// left it alone, which an empty one could not.
VBRData SentinelVBR()
{
    VBRData vbr;
    vbr.Found = true;
    vbr.HeaderID = "keep";
    vbr.Frames = 42;
    return vbr;
}

// A candidate counts only when another valid header stands exactly one frame length behind it. The
// first of three frames is confirmed by the header at 417.
TEST(FindFirstFrame, FindsFramesAtTheStart)
{
    const ByteVector block = test::MakeFrames(FrameSpec{}, 3);
    VBRData vbr = SentinelVBR();
    const FrameHeaderRec frame = FindFirstFrame(block, vbr, AnyPosition);
    EXPECT_TRUE(frame.Found);
    EXPECT_EQ(frame.Position, 0);
    EXPECT_EQ(frame.Size, 417);
    EXPECT_EQ(frame.HeaderBytes, H(0xFF, 0xFB, 0x90, 0x44));
    EXPECT_TRUE(frame.ZeroesAfterHeader);
    EXPECT_FALSE(vbr.Found); // replaced by what the frame holds: nothing
}

TEST(FindFirstFrame, ReportsBytesAfterTheHeader)
{
    // The six bytes behind the header, 4 to 9, decide the flag. With a filler of 0x55 it is false,
    // with those six zeroed it is true although 0x55 goes on from byte 10, and changing byte 9
    // alone turns it off again.
    FrameSpec spec;
    spec.Fill = 0x55;
    ByteVector block = test::MakeFrames(spec, 2);
    VBRData vbr;
    EXPECT_FALSE(FindFirstFrame(block, vbr, AnyPosition).ZeroesAfterHeader);
    std::fill(block.begin() + 4, block.begin() + 10, 0);
    EXPECT_TRUE(FindFirstFrame(block, vbr, AnyPosition).ZeroesAfterHeader);
    block[9] = 1;
    EXPECT_FALSE(FindFirstFrame(block, vbr, AnyPosition).ZeroesAfterHeader);
}

TEST(FindFirstFrame, SkipsAnUnconfirmedCandidate)
{
    // A lone header at 10 followed by junk, real frames from 600 on.
    ByteVector block = Filled(600);
    // The candidate at 10 would need a header at 427, where only filler stands. The search must go
    // on from there, and the junk must not end it.
    const auto header = test::FrameHeaderBytes(FrameSpec{});
    std::copy(header.begin(), header.end(), block.begin() + 10);
    block = test::Concat({block, test::MakeFrames(FrameSpec{}, 2)});
    VBRData vbr = SentinelVBR();
    const FrameHeaderRec frame = FindFirstFrame(block, vbr, AnyPosition);
    EXPECT_TRUE(frame.Found);
    EXPECT_EQ(frame.Position, 600);
}

TEST(FindFirstFrame, AnyValidHeaderConfirms)
{
    // The second header differs in version, layer, rates and mode. Confirmation asks only for a
    // valid header at the right distance, not for one of the same stream.
    FrameSpec other = Spec(0, 2, 3, 1, false, 3); // MPEG 2.5 Layer II, mono
    const ByteVector block =
        test::Concat({Filled(7), test::MakeFrame(FrameSpec{}), test::MakeFrame(other)});
    VBRData vbr;
    const FrameHeaderRec frame = FindFirstFrame(block, vbr, AnyPosition);
    EXPECT_TRUE(frame.Found);
    EXPECT_EQ(frame.Position, 7);
    EXPECT_EQ(frame.VersionIndex, 3);
}

// The header at 100 looks for its successor at 517 and finds filler. When the search fails, the
// caller's VBR record must stay as it was and the returned frame must hold defaults, not the
// fields of the candidate that was decoded and dropped.
TEST(FindFirstFrame, NothingFoundLeavesVBRUntouched)
{
    ByteVector block = Filled(2000);
    const auto header = test::FrameHeaderBytes(FrameSpec{});
    std::copy(header.begin(), header.end(), block.begin() + 100);
    VBRData vbr = SentinelVBR();
    const FrameHeaderRec frame = FindFirstFrame(block, vbr, AnyPosition);
    EXPECT_FALSE(frame.Found);
    EXPECT_EQ(frame.Position, 0);
    EXPECT_EQ(frame.Size, 0);
    EXPECT_EQ(frame.VersionIndex, 0); // no trace of the unconfirmed candidate
    EXPECT_EQ(vbr.HeaderID, "keep");
    EXPECT_EQ(vbr.Frames, 42);
}

// The limit is inclusive and applies to where a frame starts. With 1729 the frame at 1730 is out
// of range, although the block holds it and its confirming header.
TEST(FindFirstFrame, CandidatesEndAtLastCandidate)
{
    const ByteVector block = test::Concat({Filled(1730), test::MakeFrames(FrameSpec{}, 4)});
    VBRData vbr;
    EXPECT_FALSE(FindFirstFrame(block, vbr, 1729).Found);
    const FrameHeaderRec frame = FindFirstFrame(block, vbr, 1730);
    EXPECT_TRUE(frame.Found);
    EXPECT_EQ(frame.Position, 1730);
}

TEST(FindFirstFrame, ConfirmingHeaderMustLieWhollyInTheBlock)
{
    // The longest frame: 2881 bytes, confirmed by the four bytes at 2881.
    const FrameSpec longest = Spec(0, 2, 14, 2, true);
    const ByteVector block = test::MakeFrames(longest, 2);
    VBRData vbr;
    // 2881 + 4 = 2885 bytes hold the frame and the header that confirms it. One byte less and the
    // header is incomplete, so the frame does not count.
    const FrameHeaderRec frame = FindFirstFrame(Bytes(block).first(2885), vbr, AnyPosition);
    EXPECT_TRUE(frame.Found);
    EXPECT_EQ(frame.Size, 2881);
    EXPECT_FALSE(FindFirstFrame(Bytes(block).first(2884), vbr, AnyPosition).Found);
}

// Blocks too short for one header must not be read past their end. The last block is a valid
// header, but with nothing behind it to confirm it.
TEST(FindFirstFrame, TinyBlocksYieldNothing)
{
    VBRData vbr;
    EXPECT_FALSE(FindFirstFrame(Bytes(), vbr, AnyPosition).Found);
    const ByteVector three = {0xFF, 0xFB, 0x90};
    EXPECT_FALSE(FindFirstFrame(three, vbr, AnyPosition).Found);
    const ByteVector header = {0xFF, 0xFB, 0x90, 0x64};
    EXPECT_FALSE(FindFirstFrame(header, vbr, AnyPosition).Found);
}

// Offset is where the VBR header stands within the frame, checked against the builder as well as
// used by the reader.
struct XingPlaceCase {
    const char* Name;
    FrameSpec Frame;
    std::size_t Offset;
};

class FindFirstFrameXingTest : public ::testing::TestWithParam<XingPlaceCase> {};

TEST_P(FindFirstFrameXingTest, ReadsTheVBRHeaderOfTheFirstFrame)
{
    const auto& row = GetParam();
    // Checks that the builder puts the header where the row says. Otherwise builder and reader
    // could agree on a wrong place.
    ASSERT_EQ(test::VBRHeaderOffset(row.Frame), row.Offset);
    // The three bytes in front show that the offset counts from the frame and not from the block.
    // The plain frame behind is needed to confirm the first.
    const ByteVector block = test::Concat(
        {Filled(3), test::MakeXingFrame(row.Frame, 10000, 4000000, 9), test::MakeFrame(row.Frame)});
    VBRData vbr;
    const FrameHeaderRec frame = FindFirstFrame(block, vbr, AnyPosition);
    ASSERT_TRUE(frame.Found);
    EXPECT_EQ(frame.Position, 3);
    EXPECT_TRUE(vbr.Found);
    EXPECT_EQ(vbr.Frames, 10000);
    EXPECT_EQ(vbr.Bytes, 4000000);
    EXPECT_EQ(vbr.Quality, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindFirstFrameXingTest,
    ::testing::Values(XingPlaceCase{"Mpeg1Stereo", Spec(3, 1, 9, 0, false, 0), 36},
                      XingPlaceCase{"Mpeg1Mono", Spec(3, 1, 9, 0, false, 3), 21},
                      XingPlaceCase{"Mpeg2Joint", Spec(2, 1, 8, 0, false, 1), 21},
                      XingPlaceCase{"Mpeg2Mono", Spec(2, 1, 8, 0, false, 3), 13}),
    test::RowName());

TEST(FindFirstFrame, MonoFrameIsNotLookedUpAt36)
{
    // A Xing header written at 36 into a mono MPEG 1 frame is not where the reader looks.
    FrameSpec mono = Spec(3, 1, 9, 0, false, 3);
    ByteVector first = test::MakeFrame(mono);
    test::PutText(first, 36, "Xing");
    // 44 is 36 + 8, where the frame count would be if the header at 36 were read. The reader looks
    // at 21 for MPEG 1 mono and finds nothing.
    test::PutU32BE(first, 44, 500);
    const ByteVector block = test::Concat({first, test::MakeFrame(mono)});
    VBRData vbr;
    ASSERT_TRUE(FindFirstFrame(block, vbr, AnyPosition).Found);
    EXPECT_FALSE(vbr.Found);
}

// ---------------------------------------------------------------------------------------------
// Encoder signature

struct SignatureCase {
    const char* Name;
    std::size_t FromEnd; // distance of the signature's first byte from the block's end
    std::string Text;
    // How far the search goes back, counted from the last place where eight bytes still fit. The
    // furthest distance from the end is therefore Limit + 8.
    std::uint16_t Limit;
    std::string Expected;
};

class EncoderSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(EncoderSignatureTest, SearchesBackwardsFromTheEnd)
{
    const auto& row = GetParam();
    ByteVector block = Filled(3458, 0x00);
    test::PutText(block, block.size() - row.FromEnd, row.Text);
    // Keeps the block at 3458 bytes whatever PutText does when a text reaches the end, so FromEnd
    // stays true to its meaning.
    block.resize(3458);
    EXPECT_EQ(FindEncoderSignature(block, row.Limit), row.Expected);
}

// The search begins 8 bytes before the end, so 7 is too close and limit 0 still tests one place.
// GOGO at distance 20 needs limit 12, and 11 is one short; LAME at 108 is reached with limit 100,
// at 109 it is not. LAME yields eight bytes, NULs included, and GOGO only its four letters. A
// limit larger than the block stops at the block's start.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderSignatureTest,
    ::testing::Values(SignatureCase{"LameInTheLastEightBytes", 8, "LAME3.99", 100, "LAME3.99"},
                      SignatureCase{"LameTakesFourBytesWhateverTheyAre", 8, "LAME", 0,
                                    std::string("LAME\0\0\0\0", 8)},
                      SignatureCase{"GogoAtTwenty", 20, "GOGO-3.1", 12, "GOGO"},
                      SignatureCase{"GogoOneBeyondTheLimit", 20, "GOGO-3.1", 11, ""},
                      SignatureCase{"LameAtLimitPlusEight", 108, "LAME3.97", 100, "LAME3.97"},
                      SignatureCase{"LameBeyondLimitPlusEight", 109, "LAME3.97", 100, ""},
                      SignatureCase{"LameInTheLastSevenBytes", 7, "LAME", 100, ""},
                      SignatureCase{"LowerCaseIsNoSignature", 30, "lame3.98", 100, ""},
                      SignatureCase{"LimitBeyondTheBlock", 3458, "LAME3.90", 65535, "LAME3.90"}),
    test::RowName());

// The search runs backwards, so GOGO at 150 is met before LAME at 100. Blocks under eight bytes
// have no place to test, and one of exactly eight has a single one.
TEST(EncoderSignature, NearestTheEndWinsAndShortBlocksAreSafe)
{
    ByteVector block = Filled(200, 0x00);
    test::PutText(block, 100, "LAME3.90");
    test::PutText(block, 150, "GOGO");
    EXPECT_EQ(FindEncoderSignature(block, 1000), "GOGO");
    EXPECT_EQ(FindEncoderSignature(ByteVector(7, 0x41), 1000), "");
    EXPECT_EQ(FindEncoderSignature(test::BytesOf("LAME3.98"), 1000), "LAME3.98");
    EXPECT_EQ(FindEncoderSignature(Bytes(), 1000), "");
}

// ---------------------------------------------------------------------------------------------
// The analyser's cleared state

TEST(TMPEGaudioCleared, ReadsAsUnknown)
{
    // The cleared header does not use zeros, because version index 0 would read as MPEG 2.5 and
    // mode 0 as stereo. It uses reserved values (version 1, sample rate 3, emphasis 2) and 4 for
    // the two-bit mode fields, which no real header can hold. The texts and rates then come out as
    // unknown and zero without special handling.
    const TMPEGaudio analyser;
    EXPECT_EQ(analyser.FileLength(), 0);
    EXPECT_EQ(analyser.AudioStart(), 0);
    EXPECT_EQ(analyser.AudioEnd(), 0);
    EXPECT_EQ(analyser.Encoder(), "");
    EXPECT_FALSE(analyser.VBR().Found);
    EXPECT_FALSE(analyser.FrameHeader().Found);
    EXPECT_EQ(analyser.FrameHeader().VersionIndex, 1);
    EXPECT_EQ(analyser.FrameHeader().SampleRateIndex, 3);
    EXPECT_EQ(analyser.FrameHeader().ModeIndex, 4);
    EXPECT_EQ(analyser.FrameHeader().ModeExtension, 4);
    EXPECT_EQ(analyser.FrameHeader().EmphasisIndex, 2);
    EXPECT_EQ(analyser.Version(), "MPEG ?");
    EXPECT_EQ(analyser.Layer(), "Layer ?");
    EXPECT_EQ(analyser.ChannelMode(), "Unknown");
    EXPECT_EQ(analyser.BitRate(), 0);
    EXPECT_EQ(analyser.SampleRate(), 0);
    EXPECT_EQ(analyser.Duration(), 0.0);
    EXPECT_EQ(analyser.FrameCount(), 0);
    EXPECT_EQ(GetFrameLength(analyser.FrameHeader()), 0);
    EXPECT_FALSE(analyser.Valid());
    EXPECT_FALSE(analyser.ID3v1().Exists());
    EXPECT_FALSE(analyser.ID3v2().Exists());
    EXPECT_FALSE(analyser.Lyrics3().Exists());
}

// The tables are indexed with the raw header bits, so their order is part of the format: version 3
// is MPEG 1, while layer 3 is Layer I. Sorting them would mislabel files.
TEST(TMPEGaudioTables, HoldTheTexts)
{
    EXPECT_EQ(VersionTexts,
              (std::array<std::string_view, 4>{"MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"}));
    EXPECT_EQ(LayerTexts,
              (std::array<std::string_view, 4>{"Layer ?", "Layer III", "Layer II", "Layer I"}));
    EXPECT_EQ(ChannelModeTexts[1], "Joint Stereo");
    EXPECT_EQ(ChannelModeTexts[2], "Dual Channel");
    EXPECT_EQ(EmphasisTexts[3], "CCIT J.17");
    EXPECT_EQ(EncoderNames[7], "QDesign");
}

// ---------------------------------------------------------------------------------------------
// Whole files

ByteVector ID3v2Tag(std::size_t totalSize)
{
    // The tag header takes 10 bytes and the title frame 16: 10 of frame header, one for the
    // encoding and five letters. totalSize must be at least 26, or the unsigned subtraction wraps
    // around.
    return test::TID3v2Builder(3).Text("TIT2", "Title").Padding(totalSize - 10 - 16).Build();
}

ByteVector ID3v1Tag()
{
    // An ID3v1 tag is 128 bytes: the TAG mark, the title from byte 3 on and the genre in the last
    // byte.
    ByteVector tag = Filled(128, 0x00);
    test::PutText(tag, 0, "TAGSong");
    tag[127] = 12;
    return tag;
}

// A Lyrics3 version 2.00 block whose size field says `fields` bytes stand in front of it.
ByteVector Lyrics3v2Block(std::size_t fields)
{
    // The 11 bytes of LYRICSBEGIN are part of the counted bytes, so fields must be at least 11 or
    // the resize cuts the marker. Six digits must be enough for it too. The whole block is fields
    // + 15 bytes long: 123 gives 138.
    ByteVector block = test::BytesOf("LYRICSBEGIN");
    block.resize(fields, 'x');
    char number[8];
    std::snprintf(number, sizeof number, "%06zu", fields);
    return test::Concat({block, test::BytesOf(number), test::BytesOf("LYRICS200")});
}

// Junk that holds no frame sync.
ByteVector Junk(std::size_t count)
{
    // The values run from 0 to 250 and repeat, so 0xFF, the first byte of a sync, never occurs.
    ByteVector junk(count);
    for (std::size_t i = 0; i < count; ++i)
        junk[i] = static_cast<std::uint8_t>(i % 251);
    return junk;
}

class TMPEGaudioFileTest : public test::TempDirTest {
protected:
    // Writes `bytes` to a file and analyses it; returns LoadFromFile's result.
    bool Load(const ByteVector& bytes)
    {
        const std::string path = File("input.mp3");
        test::WriteFileBytes(path, bytes);
        return m_analyser.LoadFromFile(path);
    }

    // One analyser serves a whole test. A second Load in the same test therefore also checks that
    // the earlier figures are cleared.
    TMPEGaudio m_analyser;
};

TEST_F(TMPEGaudioFileTest, AudioStartsBehindTheID3v2Tag)
{
    const ByteVector frames = test::MakeFrames(FrameSpec{}, 20);
    // The tag's 4096 bytes include its header, so the audio starts at 4096 and ends 8340 bytes
    // later.
    ASSERT_TRUE(Load(test::Concat({ID3v2Tag(4096), frames})));
    EXPECT_TRUE(m_analyser.ID3v2().Exists());
    EXPECT_EQ(m_analyser.ID3v2().Size(), 4096);
    EXPECT_EQ(m_analyser.AudioStart(), 4096);
    EXPECT_EQ(m_analyser.FrameHeader().Position, 4096);
    EXPECT_EQ(m_analyser.AudioEnd(), 4096 + 20 * 417);
    EXPECT_EQ(m_analyser.FileLength(), 4096 + 20 * 417);
    EXPECT_EQ(m_analyser.FrameCount(), 20);
    EXPECT_EQ(m_analyser.Version(), "MPEG 1");
    EXPECT_EQ(m_analyser.Layer(), "Layer III");
    EXPECT_EQ(m_analyser.ChannelMode(), "Joint Stereo");
    EXPECT_EQ(m_analyser.BitRate(), 128);
    EXPECT_EQ(m_analyser.SampleRate(), 44100);
    // For a constant rate the duration comes from the byte range: bytes * 8 / bits per second. It
    // is not frames * 1152 / 44100, which differs slightly because real frames would average
    // 417.96 bytes.
    EXPECT_DOUBLE_EQ(m_analyser.Duration(), 20.0 * 417 / 128000 * 8);
    EXPECT_TRUE(m_analyser.Valid());
}

// Every offset behind the tag is a candidate, whichever block it falls into.
struct JunkCase {
    const char* Name;
    std::size_t JunkBytes;
    std::size_t Frames;
};

// Inherits the fixture for loading files and the parameter interface for the rows, because a class
// cannot take both from TestWithParam.
class FrameBehindJunkTest : public TMPEGaudioFileTest,
                            public ::testing::WithParamInterface<JunkCase> {};

TEST_P(FrameBehindJunkTest, FindsTheFirstFrame)
{
    const auto& row = GetParam();
    ASSERT_TRUE(
        Load(test::Concat({Junk(row.JunkBytes), test::MakeFrames(FrameSpec{}, row.Frames)})));
    EXPECT_TRUE(m_analyser.FrameHeader().Found);
    // A wrong start by even one byte would fail here; the frame count then shows that the range
    // behind the junk was measured from that start.
    EXPECT_EQ(m_analyser.AudioStart(), static_cast<std::int64_t>(row.JunkBytes));
    EXPECT_EQ(m_analyser.FrameCount(), static_cast<std::int32_t>(row.Frames));
}

// 3457 and 3458 are the last offset of the first block and the first offset of the next, so a
// frame must be neither missed nor skipped at the seam. The last rows leave 1251 and 834 bytes of
// audio, which means the search has to cope with a short final block.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameBehindJunkTest,
    ::testing::Values(JunkCase{"At5000", 5000, 30}, JunkCase{"At2000", 2000, 30},
                      JunkCase{"At1730", 1730, 30}, JunkCase{"At3457", 3457, 30},
                      JunkCase{"At3458", 3458, 30}, JunkCase{"InTheLastShortBlock", 8000, 3},
                      JunkCase{"LastTwoFramesOfALongFile", 20000, 2}),
    test::RowName());

TEST_F(TMPEGaudioFileTest, LongFramesAcrossTheCandidateRange)
{
    // 2881-byte frames whose first one starts at the last candidate of the first block.
    const FrameSpec longest = Spec(0, 2, 14, 2, true);
    ASSERT_TRUE(Load(test::Concat({Junk(3457), test::MakeFrames(longest, 4)})));
    // The frame ends at 3457 + 2881 = 6338, and the header confirming it stands there, far outside
    // the range of the first candidates.
    EXPECT_EQ(m_analyser.AudioStart(), 3457);
    EXPECT_EQ(m_analyser.FrameHeader().Size, 2881);
    EXPECT_EQ(m_analyser.Version(), "MPEG 2.5");
    EXPECT_EQ(m_analyser.Layer(), "Layer II");
}

TEST_F(TMPEGaudioFileTest, ConfirmingHeaderAtTheVeryEndOfTheFile)
{
    const auto headerBytes = test::FrameHeaderBytes(FrameSpec{});
    const ByteVector header(headerBytes.begin(), headerBytes.end());
    // The single whole frame ends at 9417, and the four header bytes reach exactly to the end of
    // the file.
    ASSERT_TRUE(Load(test::Concat({Junk(9000), test::MakeFrame(FrameSpec{}), header})));
    EXPECT_EQ(m_analyser.AudioStart(), 9000);

    // Three bytes of the next header are not enough: no frame, cleared.
    ASSERT_TRUE(Load(test::Concat({Junk(9000), test::MakeFrame(FrameSpec{}),
                                   ByteVector(header.begin(), header.begin() + 3)})));
    // The load still returns true, because the file was read. Only the frame is missing, and then
    // even the file length is cleared.
    EXPECT_FALSE(m_analyser.FrameHeader().Found);
    EXPECT_EQ(m_analyser.FileLength(), 0);
}

TEST_F(TMPEGaudioFileTest, UnconfirmedHeadersInJunkAreSkipped)
{
    // False syncs scattered over two blocks, each without a header one frame later.
    ByteVector junk = Junk(7000);
    const auto header = test::FrameHeaderBytes(FrameSpec{});
    // None of these places is 417 bytes behind another, so no false header confirms another one.
    // They stand at the block's start and on both sides of 3458 to catch a search that resumes at
    // the wrong offset. The 0xFF bytes added here are the only ones in the junk.
    for (std::size_t at : {0u, 1000u, 1729u, 3453u, 3458u, 5000u})
        std::copy(header.begin(), header.end(), junk.begin() + static_cast<std::ptrdiff_t>(at));
    ASSERT_TRUE(Load(test::Concat({junk, test::MakeFrames(FrameSpec{}, 5)})));
    EXPECT_EQ(m_analyser.AudioStart(), 7000);
}

TEST_F(TMPEGaudioFileTest, Layer1At44100IsConfirmed)
{
    // Without the cut to whole slots, 48 * 384000 / 44100 would give 417 instead of 416. The
    // search would then look one byte past the next header and confirm no frame.
    const FrameSpec layer1 = Spec(3, 3, 12, 0, false, 0); // 384 kbit/s: 104 slots, 416 bytes
    ASSERT_EQ(test::FrameLength(layer1), 416u);
    ASSERT_TRUE(Load(test::Concat({Junk(100), test::MakeFrames(layer1, 200)})));
    EXPECT_EQ(m_analyser.AudioStart(), 100);
    EXPECT_EQ(m_analyser.FrameHeader().Size, 416);
    EXPECT_EQ(m_analyser.FrameCount(), 200);
    EXPECT_EQ(m_analyser.Layer(), "Layer I");
    EXPECT_EQ(m_analyser.ChannelMode(), "Stereo");
    EXPECT_TRUE(m_analyser.Valid());
}

// The end of the audio is found from the back: first the 128 bytes of the tag, then the 138 of the
// block in front of it, 266 together.
TEST_F(TMPEGaudioFileTest, AudioEndsBeforeLyrics3AndID3v1)
{
    const ByteVector lyrics = Lyrics3v2Block(123);
    ASSERT_EQ(lyrics.size(), 138u);
    ASSERT_TRUE(Load(test::Concat({test::MakeFrames(FrameSpec{}, 20), lyrics, ID3v1Tag()})));
    EXPECT_TRUE(m_analyser.ID3v1().Exists());
    EXPECT_TRUE(m_analyser.Lyrics3().Exists());
    EXPECT_EQ(m_analyser.Lyrics3().Size(), 138);
    EXPECT_EQ(m_analyser.AudioEnd(), m_analyser.FileLength() - 266);
    EXPECT_EQ(m_analyser.AudioEnd(), 20 * 417);
}

// A Lyrics3 marker whose size field is malformed or cannot fit is no block: the file is
// analysed as if the block were not there, its bytes part of the audio range.
struct MalformedLyrics3Case {
    const char* Name;
    // Exactly six bytes, signs and spaces included, since the reader takes the six bytes in front
    // of the end marker.
    std::string SizeField;
    bool ID3v1;
};

class MalformedLyrics3Test : public TMPEGaudioFileTest,
                             public ::testing::WithParamInterface<MalformedLyrics3Case> {};

TEST_P(MalformedLyrics3Test, AudioIsAnalysedWithoutTheBlock)
{
    const MalformedLyrics3Case& c = GetParam();
    const ByteVector frames = test::MakeFrames(FrameSpec{}, 20);
    // The block is 11 + 6 + 9 = 26 bytes. As audio it moves the end to 8366, which is still 20
    // frames of 417, so the count is the same with or without it.
    const ByteVector block = test::Concat(
        {test::BytesOf("LYRICSBEGIN"), test::BytesOf(c.SizeField), test::BytesOf("LYRICS200")});
    const ByteVector tag = c.ID3v1 ? ID3v1Tag() : ByteVector{};
    ASSERT_TRUE(Load(test::Concat({frames, block, tag})));
    EXPECT_TRUE(m_analyser.Valid());
    EXPECT_FALSE(m_analyser.Lyrics3().Exists());
    EXPECT_EQ(m_analyser.Lyrics3().Size(), 0);
    EXPECT_EQ(m_analyser.ID3v1().Exists(), c.ID3v1);
    EXPECT_EQ(m_analyser.AudioStart(), 0);
    EXPECT_EQ(m_analyser.AudioEnd(), static_cast<std::int64_t>(frames.size() + block.size()));
    EXPECT_EQ(m_analyser.FrameCount(), 20);
    EXPECT_EQ(m_analyser.BitRate(), 128);
    EXPECT_EQ(m_analyser.SampleRate(), 44100);
}

// In the last row 8340 bytes of frames and 11 of LYRICSBEGIN stand in front of the size field,
// 8351 in all. 008352 asks for one more than there are.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedLyrics3Test,
    ::testing::Values(MalformedLyrics3Case{"MinusSign", "-00010", true},
                      MalformedLyrics3Case{"MinusSignAtTheEnd", "-00010", false},
                      MalformedLyrics3Case{"PlusSign", "+00010", true},
                      MalformedLyrics3Case{"LeadingSpace", " 00010", true},
                      MalformedLyrics3Case{"TrailingSpace", "00010 ", true},
                      MalformedLyrics3Case{"Letter", "00x123", true},
                      MalformedLyrics3Case{"AllNul", std::string(6, '\0'), true},
                      MalformedLyrics3Case{"LargerThanTheFile", "999999", true},
                      MalformedLyrics3Case{"OneByteTooLarge", "008352", true}),
    test::RowName());

// An APE footer whose size does not lead to its header is no tag: the audio keeps its bytes.
struct APEHeaderCase {
    const char* Name;
    std::int64_t SizeChange; // added to the footer's size field
    bool Exists;
};

class APEHeaderTest : public TMPEGaudioFileTest,
                      public ::testing::WithParamInterface<APEHeaderCase> {};

TEST_P(APEHeaderTest, FooterSizeMustLeadToTheHeader)
{
    const APEHeaderCase& c = GetParam();
    const ByteVector frames = test::MakeFrames(FrameSpec{}, 20);
    ByteVector ape = test::BuildAPETag({{"Title", "Song"}, {"Artist", "Band"}}, true);
    // The footer is the last 32 bytes, with the size field 12 bytes into it.
    const std::size_t sizeAt = ape.size() - 32 + 12;
    const auto size = static_cast<std::uint32_t>(
        static_cast<std::int64_t>(ReadU32LE(ape, sizeAt).value_or(0)) + c.SizeChange);
    // The field is little-endian, so the lowest byte goes first. The footer alone is changed and
    // the header keeps its value, which makes the two disagree.
    for (std::size_t i = 0; i < 4; ++i)
        ape[sizeAt + i] = static_cast<std::uint8_t>(size >> (8 * i));
    ASSERT_TRUE(Load(test::Concat({frames, ape, ID3v1Tag()})));
    EXPECT_TRUE(m_analyser.Valid());
    EXPECT_EQ(m_analyser.APEv2().Exists(), c.Exists);
    // A refused tag adds all its bytes to the audio. It is shorter than one 417-byte frame, so the
    // frame count stays at 20 either way.
    const std::size_t audio = frames.size() + (c.Exists ? 0 : ape.size());
    EXPECT_EQ(m_analyser.AudioEnd(), static_cast<std::int64_t>(audio));
    EXPECT_EQ(m_analyser.FrameCount(), 20);
}

// A wrong size leads to a place where no APE header stands: four bytes off on either side, or,
// with 417 added, well inside the audio.
INSTANTIATE_TEST_SUITE_P(Table, APEHeaderTest,
                         ::testing::Values(APEHeaderCase{"SizeAsTheHeaderSays", 0, true},
                                           APEHeaderCase{"FourBytesShort", -4, false},
                                           APEHeaderCase{"FourBytesLong", 4, false},
                                           APEHeaderCase{"AFrameLong", 417, false}),
                         test::RowName());

TEST_F(TMPEGaudioFileTest, FindsTheEncoderSignatureBeforeTheTag)
{
    ByteVector frames = test::MakeFrames(FrameSpec{}, 20);
    // 200 bytes before the end of the audio and 328 before the end of the file, so the search has
    // to start at the end of the audio. The text lies inside the last frame and leaves its header
    // whole.
    test::PutText(frames, frames.size() - 200, "LAME3.100");
    ASSERT_TRUE(Load(test::Concat({frames, ID3v1Tag()})));
    EXPECT_EQ(m_analyser.Encoder(), "LAME3.10");
}

TEST_F(TMPEGaudioFileTest, ShortCbrFileKeepsItsFiguresButReportsFailure)
{
    ByteVector frames = test::MakeFrames(FrameSpec{}, 8); // 3336 bytes < 3458
    test::PutText(frames, frames.size() - 20, "LAME3.100");
    // A file of fewer than 3458 bytes makes the load return false and leaves the encoder empty
    // although a signature is there. The figures stay: 3336 * 8 / 128000 is 0.21 s, long enough to
    // be valid.
    EXPECT_FALSE(Load(frames));
    EXPECT_TRUE(m_analyser.FrameHeader().Found);
    EXPECT_EQ(m_analyser.AudioStart(), 0);
    EXPECT_EQ(m_analyser.AudioEnd(), 3336);
    EXPECT_EQ(m_analyser.FileLength(), 3336);
    EXPECT_EQ(m_analyser.Encoder(), "");
    EXPECT_EQ(m_analyser.BitRate(), 128);
    EXPECT_TRUE(m_analyser.Valid()); // 0.21 s
}

TEST_F(TMPEGaudioFileTest, NonMpegFileWithID3v1EndsCleared)
{
    // The file can be read, so the result is true. With no frame found, the tag that does stand at
    // the end is cleared along with the rest.
    EXPECT_TRUE(Load(test::Concat({Junk(10000), ID3v1Tag()})));
    EXPECT_FALSE(m_analyser.FrameHeader().Found);
    EXPECT_FALSE(m_analyser.ID3v1().Exists());
    EXPECT_EQ(m_analyser.FileLength(), 0);
    EXPECT_FALSE(m_analyser.Valid());
}

TEST_F(TMPEGaudioFileTest, FileShorterThanATagFails)
{
    // One 72-byte frame and the next header: a frame, but no room for the ID3v1 test.
    const FrameSpec small = Spec(0, 1, 1, 2);
    ByteVector bytes = test::MakeFrames(small, 2);
    // 72 + 4 bytes are enough to find and confirm a frame, but an ID3v1 tag needs 128. The load
    // fails, and here, unlike with the 3336-byte file, nothing is kept.
    bytes.resize(76);
    EXPECT_FALSE(Load(bytes));
    EXPECT_FALSE(m_analyser.FrameHeader().Found);
    EXPECT_EQ(m_analyser.FileLength(), 0);
    EXPECT_EQ(m_analyser.Version(), "MPEG ?");
}

TEST_F(TMPEGaudioFileTest, MissingFileFails)
{
    EXPECT_FALSE(m_analyser.LoadFromFile(File("absent.mp3")));
    EXPECT_FALSE(m_analyser.Valid());
}

TEST_F(TMPEGaudioFileTest, TagLargerThanTheFileLeavesNoFrame)
{
    // A tag header that claims more than the file holds counts as no tag: the search starts at 0.
    ByteVector tag = test::TID3v2Builder(3).CodedSize(100000).Build();
    ASSERT_TRUE(Load(test::Concat({tag, test::MakeFrames(FrameSpec{}, 20)})));
    // The tag's own bytes hold no frame, so the search from 0 finds the first one right behind
    // them.
    EXPECT_EQ(m_analyser.AudioStart(), static_cast<std::int64_t>(tag.size()));
}

TEST_F(TMPEGaudioFileTest, NothingSurvivesTheNextLoad)
{
    // The first file sets the tags, the start and the rates; the second holds only junk. A value
    // left over from the first would show in the checks at the end.
    ASSERT_TRUE(
        Load(test::Concat({ID3v2Tag(1024), test::MakeFrames(FrameSpec{}, 20), ID3v1Tag()})));
    ASSERT_TRUE(m_analyser.Valid());
    EXPECT_TRUE(Load(Junk(5000)));
    EXPECT_FALSE(m_analyser.ID3v2().Exists());
    EXPECT_FALSE(m_analyser.ID3v1().Exists());
    EXPECT_EQ(m_analyser.AudioStart(), 0);
    EXPECT_EQ(m_analyser.BitRate(), 0);
}

TEST_F(TMPEGaudioFileTest, XingFileUsesItsCountsAndGetsNoEncoderSearch)
{
    // Counts that fit the 20 frames behind the header, 400 bytes a frame by them.
    ByteVector audio = test::Concat(
        {test::MakeXingFrame(FrameSpec{}, 21, 8400, 57), test::MakeFrames(FrameSpec{}, 20)});
    // A signature that a search would find. The encoder stays empty because a file with a VBR
    // header is not searched.
    test::PutText(audio, audio.size() - 100, "LAME3.100");
    ASSERT_TRUE(Load(audio));
    EXPECT_TRUE(m_analyser.VBR().Found);
    EXPECT_EQ(m_analyser.FramesFrom(), FrameCountSource::VBRHeader);
    EXPECT_EQ(m_analyser.Encoder(), "");
    EXPECT_EQ(m_analyser.FrameCount(), 21u);
    // 400 * 44100 / 144 / 1000 is 122.5, and a half goes to the even neighbour, 122.
    EXPECT_EQ(m_analyser.BitRate(), 122); // 400 bytes a frame: 122.5 kbit/s, half to even
    EXPECT_NEAR(m_analyser.Duration(), 21.0 * 1152 / 44100, 1e-9);
    EXPECT_TRUE(m_analyser.Valid());
}

TEST_F(TMPEGaudioFileTest, XingWithoutFramesCountsTheFramesWalked)
{
    // The Xing header is found but gives no frame count, so the frames are walked. The frame that
    // carries the header is not counted among the 20, and the header's byte count does not enter
    // the bit rate.
    ASSERT_TRUE(Load(test::Concat(
        {test::MakeXingFrame(FrameSpec{}, 0, 4000000), test::MakeFrames(FrameSpec{}, 20)})));
    EXPECT_TRUE(m_analyser.VBR().Found);
    EXPECT_EQ(m_analyser.FramesFrom(), FrameCountSource::Walk);
    EXPECT_EQ(m_analyser.FrameCount(), 20u);
    EXPECT_EQ(m_analyser.BitRate(), 128);
    EXPECT_DOUBLE_EQ(m_analyser.Duration(), 20.0 * 1152 / 44100);
}

// Frames and Bytes go into the Xing header; the file always holds 20 plain frames behind it.
// BitRate is the rounded average in kbit/s.
struct AverageCase {
    const char* Name;
    FrameSpec Frame;
    std::uint32_t Frames;
    std::uint32_t Bytes;
    std::uint16_t BitRate;
    bool Valid;
};

class VBRAverageTest : public TMPEGaudioFileTest,
                       public ::testing::WithParamInterface<AverageCase> {};

TEST_P(VBRAverageTest, RoundsHalvesToEven)
{
    const auto& row = GetParam();
    ASSERT_TRUE(Load(test::Concat(
        {test::MakeXingFrame(row.Frame, row.Frames, row.Bytes), test::MakeFrames(row.Frame, 20)})));
    // The average is (Bytes / Frames - padding) * sample rate / coefficient / 1000. An average
    // above 448 is still reported but makes the file invalid.
    EXPECT_EQ(m_analyser.BitRate(), row.BitRate);
    EXPECT_EQ(m_analyser.Valid(), row.Valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VBRAverageTest,
    ::testing::Values(
        // Counts that fit the 20 frames behind the header (a count that does not is walked).
        // 400 * 44100 / 144 / 1000 = 122.5
        AverageCase{"HalfDown", Spec(3, 1, 9, 0), 21, 8400, 122, true},
        // 370.5 * 48000 / 144 / 1000 = 123.5
        AverageCase{"HalfUp", Spec(3, 1, 9, 1), 20, 7410, 124, true},
        // The padding byte of the first frame is taken off: (401 - 1) * 44100 / 144000.
        AverageCase{"PaddingSubtracted", Spec(3, 1, 9, 0, true), 20, 8020, 122, true},
        // 1344 bytes at 48000 Hz: exactly 448 kbit/s; 1347 bytes are above the limit.
        AverageCase{"At448", Spec(3, 1, 9, 1), 6, 8064, 448, true},
        AverageCase{"Above448", Spec(3, 1, 9, 1), 6, 8082, 449, false},
        // Counts from a broken header: no overflow, the rate pinned to the 16-bit range (a
        // byte count of 2^31 is no negative number).
        AverageCase{"HugeAverage", Spec(3, 1, 9, 0), 1, 0x7FFFFFFF, 65535, false},
        AverageCase{"BytesOfTwoGiB", Spec(3, 1, 9, 0), 2, 0x80000000u, 65535, false}),
    test::RowName());

// Xing counts far beyond what the range can hold (2^31 - 1, 2^32 - 1 frames in 20): the frames
// walked count, an unsigned number.
TEST_F(TMPEGaudioFileTest, HugeXingFrameCountIsReplacedByTheFramesWalked)
{
    ASSERT_TRUE(Load(test::Concat({test::MakeXingFrame(FrameSpec{}, 0x7FFFFFFF, 0x7FFFFFFF),
                                   test::MakeFrames(FrameSpec{}, 20)})));
    EXPECT_EQ(m_analyser.FramesFrom(), FrameCountSource::Walk);
    EXPECT_EQ(m_analyser.FrameCount(), 20u);
    EXPECT_DOUBLE_EQ(m_analyser.Duration(), 20.0 * 1152 / 44100);
}

TEST_F(TMPEGaudioFileTest, XingFrameCountOfAllOnesIsReplacedByTheFramesWalked)
{
    ASSERT_TRUE(Load(test::Concat(
        {test::MakeXingFrame(FrameSpec{}, 0xFFFFFFFFu, 1000), test::MakeFrames(FrameSpec{}, 20)})));
    // The record keeps the count exactly as the header has it; only the frame count and the
    // duration turn to the walk.
    EXPECT_EQ(m_analyser.VBR().Frames, 0xFFFFFFFFu);
    EXPECT_EQ(m_analyser.FrameCount(), 20u);
    EXPECT_EQ(m_analyser.BitRate(), 128);
    EXPECT_DOUBLE_EQ(m_analyser.Duration(), 20.0 * 1152 / 44100);
}

TEST_F(TMPEGaudioFileTest, PositionsBeyondTwoGiBStayExact)
{
    // A sparse file of 3 GiB: frames at the start, the encoder signature and an ID3v1 tag at
    // the end. Every offset past 2^31 must come out exact.
    const std::string path = File("large.mp3");
    const std::int64_t length = std::int64_t{3} << 30;
    {
        std::ofstream out(path, std::ios::binary);
        const ByteVector frames = test::MakeFrames(FrameSpec{}, 20);
        out.write(reinterpret_cast<const char*>(frames.data()),
                  static_cast<std::streamsize>(frames.size()));
        // 9 + 91 bytes put the signature 100 bytes before the tag.
        const ByteVector tail =
            test::Concat({test::BytesOf("LAME3.100"), Filled(91, 0), ID3v1Tag()});
        // Seeking past the end and writing there leaves a gap that reads as zeros and, where the
        // file system supports it, takes no disk space.
        out.seekp(length - static_cast<std::int64_t>(tail.size()));
        out.write(reinterpret_cast<const char*>(tail.data()),
                  static_cast<std::streamsize>(tail.size()));
        ASSERT_TRUE(out.good());
    }
    ASSERT_TRUE(m_analyser.LoadFromFile(path));
    EXPECT_EQ(m_analyser.FileLength(), length);
    EXPECT_EQ(m_analyser.AudioStart(), 0);
    EXPECT_EQ(m_analyser.AudioEnd(), length - 128);
    EXPECT_EQ(m_analyser.Encoder(), "LAME3.10");
    EXPECT_DOUBLE_EQ(m_analyser.Duration(), static_cast<double>(length - 128) / 128000 * 8);
    // Only 20 frames are really there. With one bit rate and no counting header the number is
    // estimated from the range, so the zeros in between count as audio.
    EXPECT_EQ(m_analyser.FrameCount(), (length - 128) / 417);
}

TEST_F(TMPEGaudioFileTest, TooShortToBeValid)
{
    // Two frames of 26 ms each.
    ASSERT_FALSE(Load(test::MakeFrames(FrameSpec{}, 2)));
    EXPECT_TRUE(m_analyser.FrameHeader().Found);
    EXPECT_LT(m_analyser.Duration(), 0.1);
    EXPECT_FALSE(m_analyser.Valid());
}

TEST_F(TMPEGaudioFileTest, TrailingBlockLongerThanTheAudioMakesItInvalid)
{
    // "LYRICSEND" without a beginning counts 5100 bytes: the audio range turns negative.
    const ByteVector audio = test::MakeFrames(FrameSpec{}, 5);
    ASSERT_FALSE(Load(test::Concat({audio, test::BytesOf("LYRICSEND"), ID3v1Tag()})));
    ASSERT_TRUE(m_analyser.Lyrics3().Exists());
    // The file has 2085 + 9 + 128 = 2222 bytes, so the end is 2222 - 128 - 5100 = -3006. The value
    // is kept negative and not raised to 0, and the duration becomes negative with it.
    EXPECT_EQ(m_analyser.AudioEnd(), m_analyser.FileLength() - 128 - m_analyser.Lyrics3().Size());
    EXPECT_LT(m_analyser.AudioEnd(), m_analyser.AudioStart());
    EXPECT_LT(m_analyser.Duration(), 0.0);
    EXPECT_EQ(m_analyser.FrameCount(), 0u); // counts are never negative
    EXPECT_FALSE(m_analyser.Valid());
}

// lame's "Info" frame in a constant-bit-rate file gives the frame count; the rate stays the
// constant one of the audio frames behind it, never an average, and the file is no VBR file.
TEST_F(TMPEGaudioFileTest, InfoFrameGivesTheFrameCountAndKeepsTheConstantRate)
{
    FrameSpec header;
    // The header frame's 64 kbit/s differs from the 128 of the audio on purpose: a rate taken from
    // the first frame would be half the right one.
    header.BitRateIndex = 5; // 64 kbit/s, as some encoders write the header frame
    const ByteVector info = test::MakeXingFrame(header, 193, 80874, 0, "LAME3.99", "Info");
    ASSERT_TRUE(Load(test::Concat({info, test::MakeFrames(FrameSpec{}, 193)})));
    EXPECT_FALSE(m_analyser.VBR().Found);
    EXPECT_EQ(m_analyser.FramesFrom(), FrameCountSource::InfoHeader);
    EXPECT_EQ(m_analyser.FrameCount(), 193);
    // With a frame count at hand the duration is samples over sample rate, 1152 per frame, and
    // does not depend on the bytes.
    EXPECT_DOUBLE_EQ(m_analyser.Duration(), 193.0 * 1152 / 44100);
    EXPECT_EQ(m_analyser.BitRate(), 128);
    EXPECT_TRUE(m_analyser.Valid());
}

// A file cut from a longer one keeps the longer one's "Info" frame: a count beyond what the
// audio range can hold is not taken; the frames walked count instead.
TEST_F(TMPEGaudioFileTest, InfoCountBeyondTheRangeIsNotTaken)
{
    FrameSpec header;
    header.BitRateIndex = 5; // 64 kbit/s
    // 8076 frames are claimed and 40 are there. Taking the count would give a duration of about
    // 211 s instead of about 1 s.
    const ByteVector info = test::MakeXingFrame(header, 8076, 3400000, 0, "LAME3.99", "Info");
    ASSERT_TRUE(Load(test::Concat({info, test::MakeFrames(FrameSpec{}, 40)})));
    EXPECT_EQ(m_analyser.FramesFrom(), FrameCountSource::Walk);
    EXPECT_EQ(m_analyser.FrameCount(), 40);
    EXPECT_DOUBLE_EQ(m_analyser.Duration(), 40.0 * 1152 / 44100);
    EXPECT_EQ(m_analyser.BitRate(), 128);
}

// Audio is a whole file including its header frame. Frames is the expected result, which differs
// from the header's count wherever the source is the walk.
struct HeaderCountCase {
    const char* Name;
    ByteVector Audio;
    FrameCountSource Source;
    std::uint32_t Frames;
};

class HeaderCountTest : public TMPEGaudioFileTest,
                        public ::testing::WithParamInterface<HeaderCountCase> {};

// A Xing or "Info" count is taken only when it fits the audio range; otherwise the frames
// walked count (whole frames, zeros and junk stepped over), never the bytes' estimate.
TEST_P(HeaderCountTest, CountThatDoesNotFitTheRangeIsWalked)
{
    const HeaderCountCase& row = GetParam();
    ASSERT_TRUE(Load(row.Audio));
    EXPECT_EQ(m_analyser.FramesFrom(), row.Source);
    EXPECT_EQ(m_analyser.FrameCount(), row.Frames);
    EXPECT_DOUBLE_EQ(m_analyser.Duration(), row.Frames * 1152.0 / 44100);
    // With a VBR header taken, the rate is the header's average. Its byte count includes the
    // header frame, so the average is above 128 and is not compared here.
    if (row.Source != FrameCountSource::VBRHeader) {
        EXPECT_EQ(m_analyser.BitRate(), 128) << "the frames' rate";
    }
}

ByteVector InfoFrame(std::uint32_t frames)
{
    // The byte count covers the header frame as well, hence frames + 1.
    return test::MakeXingFrame(FrameSpec{}, frames, (frames + 1) * 417, 0, "LAME3.99", "Info");
}

ByteVector XingFrame(std::uint32_t frames, std::uint32_t bytes)
{
    return test::MakeXingFrame(FrameSpec{}, frames, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderCountTest,
    ::testing::Values(
        // Two files joined: the range holds 41 frames, more than 1.5 times the count.
        HeaderCountCase{"InfoConcatenation",
                        test::Concat({InfoFrame(20), test::MakeFrames(FrameSpec{}, 20),
                                      InfoFrame(20), test::MakeFrames(FrameSpec{}, 20)}),
                        FrameCountSource::Walk, 41},
        // 20,000 zeros behind the frames hold the bytes of 48 more: they are no frames.
        HeaderCountCase{
            "InfoZerosBehind",
            test::Concat({InfoFrame(20), test::MakeFrames(FrameSpec{}, 20), ByteVector(20000, 0)}),
            FrameCountSource::Walk, 20},
        // The bytes of 27 frames behind a count of 20: not clearly more.
        HeaderCountCase{
            "InfoFewZerosBehind",
            test::Concat({InfoFrame(20), test::MakeFrames(FrameSpec{}, 20), ByteVector(3000, 0)}),
            FrameCountSource::InfoHeader, 20},
        // Cut to half: the header's bytes and frames are those of the whole file.
        HeaderCountCase{"XingStale",
                        test::Concat({XingFrame(40, 41 * 417), test::MakeFrames(FrameSpec{}, 20)}),
                        FrameCountSource::Walk, 20},
        HeaderCountCase{"XingConcatenation",
                        test::Concat({XingFrame(20, 21 * 417), test::MakeFrames(FrameSpec{}, 20),
                                      XingFrame(20, 21 * 417), test::MakeFrames(FrameSpec{}, 20)}),
                        FrameCountSource::Walk, 41},
        HeaderCountCase{"XingFits",
                        test::Concat({XingFrame(20, 21 * 417), test::MakeFrames(FrameSpec{}, 20)}),
                        FrameCountSource::VBRHeader, 20},
        // Without a byte count only the most the range can hold is known: 20 of 60 is taken.
        HeaderCountCase{"XingWithoutBytes",
                        test::Concat({XingFrame(20, 0), test::MakeFrames(FrameSpec{}, 60)}),
                        FrameCountSource::VBRHeader, 20}),
    test::RowName());

TEST_F(TMPEGaudioFileTest, InfoFrameWithoutCountIsAnAudioFrame)
{
    const ByteVector info = test::MakeXingFrame(FrameSpec{}, 0, 0, 0, "LAME3.99", "Info");
    // A count of 0 gives nothing to use, so the frame is treated like the others: 21 frames of 417
    // bytes, counted from the byte range.
    ASSERT_TRUE(Load(test::Concat({info, test::MakeFrames(FrameSpec{}, 20)})));
    EXPECT_EQ(m_analyser.FramesFrom(), FrameCountSource::Estimate);
    EXPECT_EQ(m_analyser.FrameCount(), 21);
    EXPECT_EQ(m_analyser.BitRate(), 128);
}

// Frames of several bit rates without a header that counts them are walked: every whole frame
// counts, with its own length; the bit rate is their average.
struct WalkCase {
    const char* Name;
    ByteVector Audio;
    FrameCountSource From;
    std::int32_t Frames;
    double Duration;
    std::uint16_t BitRate;
};

// Keeps version, layer and sample rate at their defaults, so frames from different calls belong to
// one stream and differ only in length.
FrameSpec AtRate(std::uint8_t bitRateIndex, bool padded = false)
{
    FrameSpec spec;
    spec.BitRateIndex = bitRateIndex;
    spec.Padded = padded;
    return spec;
}

std::vector<WalkCase> WalkCases()
{
    // Each frame has 1152 samples at 44100 Hz whatever its bit rate, about 26 ms, so the duration
    // follows from the count alone.
    constexpr double FrameSeconds = 1152.0 / 44100;
    // 30 frames each at 32, 64, 128 and 320 kbit/s: 104, 208, 417 and 1044 bytes.
    const ByteVector steps =
        test::Concat({test::MakeFrames(AtRate(1), 30), test::MakeFrames(AtRate(5), 30),
                      test::MakeFrames(AtRate(9), 30), test::MakeFrames(AtRate(14), 30)});
    // All bits over all seconds: 1773 * 30 * 8 bits in 120 frames of 26.12 ms are about 135.7
    // kbit/s, rounded to 136. The average is weighted by bytes and time, not a mean of the four
    // rates.
    const double stepsRate = (104.0 + 208 + 417 + 1044) * 30 * 8 / (120 * FrameSeconds) / 1000;
    ByteVector cutOff = test::Concat({steps, test::MakeFrame(AtRate(9))});
    // Leaves 317 bytes of the last 417-byte frame. Its header is whole, but the frame is not, so
    // neither the count nor the average may change.
    cutOff.resize(cutOff.size() - 100);
    // A long file whose rate changes only in its middle, behind the first read.
    const ByteVector middle =
        test::Concat({test::MakeFrames(AtRate(9), 400), test::MakeFrames(AtRate(14), 50),
                      test::MakeFrames(AtRate(9), 400)});
    // And one whose last frames differ.
    const ByteVector ending =
        test::Concat({test::MakeFrames(AtRate(9), 400), test::MakeFrames(AtRate(1), 3)});
    // 300 frames of 417 bytes and 300 of 418 make 250,500 bytes. Divided by the first frame's 417
    // that is 600 frames, the right number here despite the padding.
    const ByteVector constant =
        test::Concat({test::MakeFrames(AtRate(9), 300), test::MakeFrames(AtRate(9, true), 300)});
    return {
        {"StepsOfFourRates", steps, FrameCountSource::Walk, 120, 120 * FrameSeconds,
         static_cast<std::uint16_t>(std::nearbyint(stepsRate))},
        {"CutOffLastFrameDoesNotCount", cutOff, FrameCountSource::Walk, 120, 120 * FrameSeconds,
         static_cast<std::uint16_t>(std::nearbyint(stepsRate))},
        {"JunkBetweenFramesIsPassedOver",
         test::Concat(
             {test::MakeFrames(AtRate(1), 30), Junk(777), test::MakeFrames(AtRate(9), 30)}),
         FrameCountSource::Walk, 60, 60 * FrameSeconds,
         static_cast<std::uint16_t>(
             std::nearbyint((104.0 + 417) * 30 * 8 / (60 * FrameSeconds) / 1000))},
        {"RateChangesInTheMiddle", middle, FrameCountSource::Walk, 850, 850 * FrameSeconds,
         static_cast<std::uint16_t>(
             std::nearbyint((800.0 * 417 + 50 * 1044) * 8 / (850 * FrameSeconds) / 1000))},
        {"RateChangesAtTheEnd", ending, FrameCountSource::Walk, 403, 403 * FrameSeconds,
         static_cast<std::uint16_t>(
             std::nearbyint((400.0 * 417 + 3 * 104) * 8 / (403 * FrameSeconds) / 1000))},
        // Padding is no other rate: the byte range gives the figures as it always did.
        {"ConstantRateIsNotWalked", constant, FrameCountSource::Estimate,
         static_cast<std::int32_t>(constant.size() / 417),
         static_cast<double>(constant.size()) / 128000 * 8, 128},
    };
}

class FrameWalkTest : public TMPEGaudioFileTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(FrameWalkTest, CountsFramesOfMixedRates)
{
    const WalkCase& c = GetParam();
    // The tags on both sides mark the ends of the range: the walk must neither start in the first
    // nor run into the second.
    ASSERT_TRUE(Load(test::Concat({ID3v2Tag(1000), c.Audio, ID3v1Tag()})));
    EXPECT_EQ(m_analyser.FramesFrom(), c.From);
    EXPECT_EQ(m_analyser.FrameCount(), c.Frames);
    EXPECT_NEAR(m_analyser.Duration(), c.Duration, 1e-9);
    EXPECT_EQ(m_analyser.BitRate(), c.BitRate);
    EXPECT_FALSE(m_analyser.VBR().Found);
    EXPECT_TRUE(m_analyser.Valid());
}

INSTANTIATE_TEST_SUITE_P(Table, FrameWalkTest, ::testing::ValuesIn(WalkCases()), test::RowName());

TEST(WalkFrames, KeepsToTheFirstFramesStream)
{
    FrameSpec mono = AtRate(5);
    // The mode changes neither the number of samples nor the sample rate, so these frames fit the
    // same stream and are counted.
    mono.ModeIndex = 3; // another channel mode is the same stream
    FrameSpec other = AtRate(9);
    // Its four frames have the same bit rate as the first and are still passed over. Counting them
    // at 44100 Hz would give a wrong duration.
    other.SampleRateIndex = 1; // 48000 Hz is not
    const ByteVector block =
        test::Concat({test::MakeFrames(AtRate(9), 3), test::MakeFrames(mono, 2),
                      test::MakeFrames(other, 4), test::MakeFrames(AtRate(9), 2)});
    const auto first = test::FrameHeaderBytes(AtRate(9));
    const FrameWalkRec walk = WalkFrames(block, first);
    // 3 + 2 + 2 frames; the bytes are those of the counted frames alone, 2501. The rates are mixed
    // because of the two 64 kbit/s frames.
    EXPECT_EQ(walk.Frames, 7);
    EXPECT_EQ(walk.Bytes, 5 * 417 + 2 * 208);
    EXPECT_TRUE(walk.MixedBitRates);
    // The sample starts in the middle of a frame, so the function has to find the next header by
    // itself. The first three frames alone hold one rate, and an empty sample shows no other.
    EXPECT_TRUE(SampleHasOtherBitRate(std::span(block).subspan(100), first));
    EXPECT_FALSE(SampleHasOtherBitRate(std::span(block).first(3 * 417), first));
    EXPECT_FALSE(SampleHasOtherBitRate({}, first));
}

// An APE tag in front of a Lyrics3 block, in front of an ID3v1 tag or at the very end is no
// audio.
struct APEPlaceCase {
    const char* Name;
    bool Lyrics3;
    bool ID3v1;
};

class APEPlaceTest : public TMPEGaudioFileTest,
                     public ::testing::WithParamInterface<APEPlaceCase> {};

TEST_P(APEPlaceTest, AudioEndsBeforeTheAPETag)
{
    const APEPlaceCase& c = GetParam();
    const ByteVector frames = test::MakeFrames(FrameSpec{}, 20);
    const ByteVector ape = test::BuildAPETag({{"Title", "Song"}}, true);
    const ByteVector lyrics = c.Lyrics3 ? Lyrics3v2Block(50) : ByteVector{};
    const ByteVector id3v1 = c.ID3v1 ? ID3v1Tag() : ByteVector{};
    // The blocks are taken off from the back, each one ending where the next begins: ID3v1,
    // Lyrics3, then APE. Whichever are missing, the audio must end at the same place.
    ASSERT_TRUE(Load(test::Concat({ID3v2Tag(300), frames, ape, lyrics, id3v1})));
    EXPECT_TRUE(m_analyser.APEv2().Exists());
    EXPECT_EQ(m_analyser.APEv2().Size(), static_cast<std::int64_t>(ape.size()));
    EXPECT_EQ(m_analyser.Lyrics3().Exists(), c.Lyrics3);
    EXPECT_EQ(m_analyser.AudioEnd(), 300 + 20 * 417);
    EXPECT_EQ(m_analyser.FrameCount(), 20);
}

INSTANTIATE_TEST_SUITE_P(Table, APEPlaceTest,
                         ::testing::Values(APEPlaceCase{"AtTheEnd", false, false},
                                           APEPlaceCase{"BeforeID3v1", false, true},
                                           APEPlaceCase{"BeforeLyrics3AndID3v1", true, true},
                                           APEPlaceCase{"BeforeLyrics3", true, false}),
                         test::RowName());

TEST_F(TMPEGaudioFileTest, ID3v1TagInFrontOfAnAPETagIsAudio)
{
    const ByteVector frames = test::MakeFrames(FrameSpec{}, 20);
    // The order is the wrong way round: an ID3v1 tag counts only in the last 128 bytes of the
    // file. The 128 bytes here stay in the audio range.
    ASSERT_TRUE(Load(test::Concat({frames, ID3v1Tag(), test::BuildAPETag({{"A", "b"}}, false)})));
    EXPECT_FALSE(m_analyser.ID3v1().Exists());
    // The footer ends the file, so it is found there; the ID3v1 tag in front of it is audio.
    EXPECT_TRUE(m_analyser.APEv2().Exists());
    EXPECT_EQ(m_analyser.AudioEnd(), 20 * 417 + 128);
}

// A version 1.00 block reaches further back than the tail read first; it is measured all the same.
TEST_F(TMPEGaudioFileTest, LongLyrics3v1BlockIsMeasured)
{
    // 5000 + 20 bytes, just within the longest block of 5120, so its start marker can still be
    // found.
    const ByteVector lyrics = test::BuildLyrics3v1(std::string(5000, 'x'));
    ASSERT_TRUE(Load(test::Concat({test::MakeFrames(FrameSpec{}, 100), lyrics, ID3v1Tag()})));
    EXPECT_EQ(m_analyser.Lyrics3().Size(), 5020);
    EXPECT_EQ(m_analyser.AudioEnd(), 100 * 417);
}

// The analysis reads the head and the tail of a file; tags longer than the head are read whole
// and long audio is not, all with the same figures.
struct LayoutCase {
    const char* Name;
    std::size_t TagSize;
    std::size_t Frames;
};

class LayoutTest : public TMPEGaudioFileTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, SameFiguresWhateverTheSizes)
{
    const LayoutCase& c = GetParam();
    ByteVector frames = test::MakeFrames(FrameSpec{}, c.Frames);
    // 2000 bytes from the end falls 85 bytes into a frame, so no header is overwritten and the
    // frames still confirm each other.
    test::PutText(frames, frames.size() - 2000, "LAME3.99");
    ASSERT_TRUE(Load(test::Concat({ID3v2Tag(c.TagSize), frames, ID3v1Tag()})));
    EXPECT_EQ(m_analyser.ID3v2().Size(), static_cast<std::int32_t>(c.TagSize));
    // The titles show that the tags were read and not just measured, even where the ID3v2 tag is 9
    // MiB long.
    EXPECT_EQ(m_analyser.ID3v2().Title(), "Title");
    EXPECT_EQ(m_analyser.ID3v1().Title(), "Song");
    EXPECT_EQ(m_analyser.AudioStart(), static_cast<std::int64_t>(c.TagSize));
    EXPECT_EQ(m_analyser.AudioEnd(), static_cast<std::int64_t>(c.TagSize + frames.size()));
    EXPECT_EQ(m_analyser.FrameCount(), static_cast<std::int32_t>(c.Frames));
    EXPECT_EQ(m_analyser.Encoder(), "LAME3.99");
}

// The sizes go from a file of under 10 KB to a tag of 9 MiB. A change to how much is read at once
// can break one row and leave the others passing.
INSTANTIATE_TEST_SUITE_P(Table, LayoutTest,
                         ::testing::Values(LayoutCase{"SmallFileReadWhole", 1000, 20},
                                           LayoutCase{"LongAudio", 1000, 2000},
                                           LayoutCase{"TagLongerThanTheHead", 20 * 1024, 100},
                                           LayoutCase{"TagLongerThanTheFirstRead", 200 * 1024,
                                                      2000},
                                           LayoutCase{"TagTooLongForMemory", 9 * 1024 * 1024, 100}),
                         test::RowName());

} // namespace
} // namespace varnholt
