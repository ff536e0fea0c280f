#include "formats/Layer3SideInfo.h"

#include "formats/MPEGFrame.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/RowName.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <span>
#include <utility>
#include <vector>

namespace varnholt::test {
namespace {

// Bits packed most significant first, each field (value, width) in turn.
ByteVector PackBits(const std::vector<std::pair<unsigned, unsigned>>& fields)
{
    ByteVector bytes;
    std::size_t bit = 0;
    for (const auto& [value, width] : fields)
        for (unsigned i = width; i-- > 0; ++bit) {
            if (bit % 8 == 0)
                bytes.push_back(0);
            // A field wider than the value's 32 bits is zeros in front.
            if (i < 32 && ((value >> i) & 1u) != 0)
                bytes.back() = static_cast<std::uint8_t>(bytes.back() | (0x80u >> (bit % 8)));
        }
    return bytes;
}

// A whole frame of `spec` (Fill bytes behind the header) with `sideInfo` behind the header and
// the CRC field.
ByteVector FrameWithSideInfo(FrameSpec spec, const ByteVector& sideInfo)
{
    ByteVector frame = MakeFrame(spec);
    const std::size_t at = spec.HasCRC ? 6 : 4;
    std::copy(sideInfo.begin(), sideInfo.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
    return frame;
}

FrameSpec Mpeg1Stereo(bool crc)
{
    FrameSpec spec; // 128 kbit/s, 44100 Hz, joint stereo: 417 bytes
    spec.HasCRC = crc;
    spec.Fill = 0xA5;
    return spec;
}

FrameSpec Mpeg2Mono(std::uint8_t bitRateIndex = 4)
{
    FrameSpec spec;
    spec.VersionIndex = 2;
    spec.BitRateIndex = bitRateIndex; // 4: 32 kbit/s
    spec.ModeIndex = 3;
    spec.Fill = 0xA5;
    return spec;
}

// A granule of one channel without window switching, MPEG 1: 59 bits.
std::vector<std::pair<unsigned, unsigned>> LongBlock(unsigned part23, unsigned gain, bool last)
{
    return {{part23, 12},
            {100, 9},
            {gain, 8},
            {6, 4},
            {0, 1},
            {1, 5},
            {2, 5},
            {3, 5},
            {15, 4},
            {7, 3},
            {0, 1},
            {1, 1},
            {last ? 1u : 0u, 1}};
}

struct ReadRow {
    const char* Name;
    FrameSpec Spec;
    std::vector<std::pair<unsigned, unsigned>> Fields;
    std::function<void(const SideInfoRec&)> Check;
};

class SideInfoReadTest : public ::testing::TestWithParam<ReadRow> {};

TEST_P(SideInfoReadTest, ReadsEveryFieldAndNeedsEveryByte)
{
    const ReadRow& row = GetParam();
    const ByteVector sideInfo = PackBits(row.Fields);
    const ByteVector frame = FrameWithSideInfo(row.Spec, sideInfo);
    const auto header = std::span<const std::uint8_t, 4>(frame.data(), 4);
    ASSERT_EQ(SideInfoLength(header), sideInfo.size());

    const std::optional<SideInfoRec> info = ReadSideInfo(frame);
    ASSERT_TRUE(info);
    row.Check(*info);

    // An exact fit reads; one byte short does not, and no mend happens.
    const std::size_t end = (row.Spec.HasCRC ? 6 : 4) + sideInfo.size();
    ByteVector exact(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(end));
    EXPECT_TRUE(ReadSideInfo(exact));
    ByteVector shorter(exact.begin(), exact.end() - 1);
    const ByteVector before = shorter;
    EXPECT_FALSE(ReadSideInfo(shorter));
    EXPECT_FALSE(SideInfoCRC(shorter));
    EXPECT_FALSE(MendToSilence(shorter));
    EXPECT_TRUE(BytesEqual(before, shorter));
}

std::vector<ReadRow> ReadRows()
{
    std::vector<ReadRow> rows;
    {
        // main_data_begin, private bits, scfsi of both channels, then granule 0 channel 0 with
        // window switching, and three long blocks; the last bit set.
        std::vector<std::pair<unsigned, unsigned>> fields = {
            {477, 9}, {5, 3}, {0b1010, 4}, {0b0101, 4}, {3000, 12}, {200, 9}, {170, 8},
            {9, 4},   {1, 1}, {2, 2},      {1, 1},      {17, 5},    {23, 5},  {1, 3},
            {2, 3},   {3, 3}, {1, 1},      {0, 1},      {0, 1}};
        for (int part = 0; part < 3; ++part) {
            const auto block = LongBlock(part == 2 ? 4095 : 10, 255, part == 2);
            fields.insert(fields.end(), block.begin(), block.end());
        }
        rows.push_back({"Mpeg1StereoWithCRC", Mpeg1Stereo(true), fields, [](const SideInfoRec& s) {
                            EXPECT_EQ(s.MainDataBegin, 477);
                            EXPECT_EQ(s.PrivateBits, 5);
                            EXPECT_EQ(s.Granules, 2);
                            EXPECT_EQ(s.Channels, 2);
                            EXPECT_EQ(s.Scfsi[0], 0b1010);
                            EXPECT_EQ(s.Scfsi[1], 0b0101);
                            const GranuleChannelRec& first = s.Parts[0][0];
                            EXPECT_EQ(first.Part23Length, 3000);
                            EXPECT_EQ(first.BigValues, 200);
                            EXPECT_EQ(first.GlobalGain, 170);
                            EXPECT_EQ(first.ScalefacCompress, 9);
                            EXPECT_TRUE(first.WindowSwitching);
                            EXPECT_EQ(first.BlockType, 2);
                            EXPECT_TRUE(first.MixedBlock);
                            EXPECT_EQ(first.TableSelect[1], 23);
                            EXPECT_EQ(first.SubblockGain[2], 3);
                            EXPECT_TRUE(first.Preflag);
                            const GranuleChannelRec& next = s.Parts[0][1];
                            EXPECT_FALSE(next.WindowSwitching);
                            EXPECT_EQ(next.TableSelect[2], 3);
                            EXPECT_EQ(next.Region0Count, 15);
                            EXPECT_EQ(next.Region1Count, 7);
                            EXPECT_TRUE(next.ScalefacScale);
                            const GranuleChannelRec& last = s.Parts[1][1];
                            EXPECT_EQ(last.Part23Length, 4095);
                            EXPECT_TRUE(last.Count1TableSelect);
                            EXPECT_FALSE(s.Silent());
                        }});
    }
    // MPEG 2: an 8-bit main_data_begin, one private bit, a 9-bit scalefac_compress, no preflag.
    rows.push_back({"Mpeg2Mono",
                    Mpeg2Mono(),
                    {{255, 8},
                     {1, 1},
                     {1234, 12},
                     {300, 9},
                     {99, 8},
                     {511, 9},
                     {0, 1},
                     {31, 5},
                     {0, 5},
                     {30, 5},
                     {9, 4},
                     {5, 3},
                     {1, 1},
                     {1, 1}},
                    [](const SideInfoRec& s) {
                        EXPECT_EQ(s.MainDataBegin, 255);
                        EXPECT_EQ(s.PrivateBits, 1);
                        EXPECT_EQ(s.Granules, 1);
                        EXPECT_EQ(s.Channels, 1);
                        const GranuleChannelRec& part = s.Parts[0][0];
                        EXPECT_EQ(part.Part23Length, 1234);
                        EXPECT_EQ(part.BigValues, 300);
                        EXPECT_EQ(part.GlobalGain, 99);
                        EXPECT_EQ(part.ScalefacCompress, 511);
                        EXPECT_EQ(part.TableSelect[0], 31);
                        EXPECT_EQ(part.TableSelect[2], 30);
                        EXPECT_EQ(part.Region0Count, 9);
                        EXPECT_EQ(part.Region1Count, 5);
                        EXPECT_TRUE(part.ScalefacScale);
                        EXPECT_TRUE(part.Count1TableSelect);
                    }});
    {
        // MPEG 2.5 stereo with CRC: two private bits, two channels of 63 bits; only the last
        // channel's gain and last bit set.
        FrameSpec spec = Mpeg2Mono(8);
        spec.VersionIndex = 0;
        spec.ModeIndex = 0;
        spec.HasCRC = true;
        rows.push_back({"Mpeg25StereoWithCRC",
                        spec,
                        {{7, 8}, {2, 2}, {0, 63}, {0, 12}, {0, 9}, {77, 8}, {0, 33}, {1, 1}},
                        [](const SideInfoRec& s) {
                            EXPECT_EQ(s.MainDataBegin, 7);
                            EXPECT_EQ(s.PrivateBits, 2);
                            EXPECT_EQ(s.Channels, 2);
                            EXPECT_EQ(s.Parts[0][0].GlobalGain, 0);
                            EXPECT_EQ(s.Parts[0][1].GlobalGain, 77);
                            EXPECT_TRUE(s.Parts[0][1].Count1TableSelect);
                        }});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SideInfoReadTest, ::testing::ValuesIn(ReadRows()), RowName{});

TEST(SideInfoTest, OnlyLayerThreeHasSideInformation)
{
    FrameSpec spec = Mpeg1Stereo(false);
    spec.LayerIndex = 2;
    const ByteVector frame = MakeFrame(spec);
    EXPECT_EQ(SideInfoLength(std::span<const std::uint8_t, 4>(frame.data(), 4)), 0u);
    EXPECT_FALSE(ReadSideInfo(frame));
    ByteVector copy = frame;
    EXPECT_FALSE(MendToSilence(copy));
    EXPECT_TRUE(BytesEqual(frame, copy));
    EXPECT_FALSE(ReadSideInfo(ByteVector{}));
}

// The start of frames lame wrote with CRC protection: header, CRC, side information.
struct LameFrameRow {
    const char* Name;
    ByteVector Start;
    std::uint16_t MainDataBegin;
};

class LameFrameTest : public ::testing::TestWithParam<LameFrameRow> {};

TEST_P(LameFrameTest, CRCAsTheEncoderWroteItAndMendedFrameDecodesAsSilence)
{
    const LameFrameRow& row = GetParam();
    ByteVector frame = row.Start;
    // Main data behind the side information.
    frame.insert(frame.end(), 64, 0xC3);
    const ByteVector original = frame;
    const std::optional<SideInfoRec> info = ReadSideInfo(frame);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->MainDataBegin, row.MainDataBegin);
    EXPECT_EQ(SideInfoCRC(frame), (std::uint16_t{frame[4]} << 8) | frame[5]);

    // A reach back beyond the version's field is cut to its largest value.
    ASSERT_TRUE(MendToSilence(frame, 600));
    const std::optional<SideInfoRec> mended = ReadSideInfo(frame);
    ASSERT_TRUE(mended);
    EXPECT_TRUE(mended->Silent());
    EXPECT_EQ(mended->MainDataBegin, MaxMainDataBegin(HeaderAt(frame, 0)));
    EXPECT_EQ(SideInfoCRC(frame), (std::uint16_t{frame[4]} << 8) | frame[5]);
    EXPECT_NE(frame[4] << 8 | frame[5], original[4] << 8 | original[5]);
    // The header and the main data stay.
    EXPECT_TRUE(BytesEqual(ByteVector(original.begin(), original.begin() + 4),
                           ByteVector(frame.begin(), frame.begin() + 4)));
    EXPECT_TRUE(BytesEqual(ByteVector(original.begin() + std::ssize(row.Start), original.end()),
                           ByteVector(frame.begin() + std::ssize(row.Start), frame.end())));
}

TEST_P(LameFrameTest, NewMainDataBeginKeepsTheRestOfTheSideInformation)
{
    const LameFrameRow& row = GetParam();
    ByteVector frame = row.Start;
    frame.insert(frame.end(), 64, 0xC3);
    const ByteVector original = frame;
    const std::optional<SideInfoRec> before = ReadSideInfo(frame);
    ASSERT_TRUE(before);
    // 1 sets the lowest bit of MPEG 1's 9-bit field, which shares its byte with the next field.
    for (const std::uint16_t back : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{200}}) {
        ASSERT_TRUE(SetMainDataBegin(frame, back));
        const std::optional<SideInfoRec> after = ReadSideInfo(frame);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->MainDataBegin, back);
        EXPECT_EQ(after->PrivateBits, before->PrivateBits);
        EXPECT_EQ(after->Scfsi, before->Scfsi);
        EXPECT_EQ(after->Parts[0][0].Part23Length, before->Parts[0][0].Part23Length);
        EXPECT_EQ(after->Parts[0][0].GlobalGain, before->Parts[0][0].GlobalGain);
        EXPECT_EQ(SideInfoCRC(frame), (std::uint16_t{frame[4]} << 8) | frame[5]);
    }
    ASSERT_TRUE(SetMainDataBegin(frame, row.MainDataBegin));
    EXPECT_TRUE(BytesEqual(original, frame));
    ByteVector shorter(frame.begin(), frame.begin() + std::ssize(row.Start) - 1);
    EXPECT_FALSE(SetMainDataBegin(shorter, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LameFrameTest,
    ::testing::Values(LameFrameRow{"Mpeg1Stereo128",
                                   {0xFF, 0xFA, 0x92, 0x64, 0x85, 0xE8, 0xEE, 0x83, 0xF4, 0xA2,
                                    0x68, 0xD5, 0x43, 0x09, 0x33, 0x62, 0x00, 0x00, 0x0D, 0x20,
                                    0x00, 0x00, 0x01, 0x18, 0xA9, 0xB1, 0x4C, 0xAC, 0x3D, 0x8B,
                                    0xD8, 0x00, 0x00, 0x34, 0x80, 0x00, 0x00, 0x04},
                                   477},
                      LameFrameRow{"Mpeg2Mono32",
                                   {0xFF, 0xF2, 0x42, 0xC4, 0xF7, 0xAD, 0x13, 0x14, 0xD1, 0x1A,
                                    0xC5, 0x94, 0x49, 0x86, 0x14},
                                   19}),
    RowName{});

// A run of frames of `spec`, each with main_data_begin from `reachBack` (the rest of the side
// information as LongBlock makes it for MPEG 1, all ones in the gain for MPEG 2).
ByteVector FramesReachingBack(const FrameSpec& spec, const std::vector<unsigned>& reachBack)
{
    ByteVector bytes;
    const bool mpeg1 = spec.VersionIndex == 3;
    for (const unsigned back : reachBack) {
        std::vector<std::pair<unsigned, unsigned>> fields;
        if (mpeg1) {
            fields = {{back, 9}, {0, 3}, {0, 8}};
            for (int part = 0; part < 4; ++part) {
                const auto block = LongBlock(500, 200, part == 3);
                fields.insert(fields.end(), block.begin(), block.end());
            }
        } else {
            fields = {{back, 8}, {0, 1}, {300, 12}, {50, 9}, {255, 8}, {0, 34}};
        }
        const ByteVector frame = FrameWithSideInfo(spec, PackBits(fields));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

struct MendRow {
    const char* Name;
    ByteVector Bytes;
    std::size_t FrameLength;
    std::vector<std::size_t> Mended; // indexes of the frames to mend
};

class ReservoirMenderTest : public ::testing::TestWithParam<MendRow> {};

// Feeds `bytes` as one input in pieces that end at `cuts`.
ByteVector Mend(ByteVector bytes, const std::vector<std::size_t>& cuts, TReservoirMender& mender)
{
    mender.StartInput();
    std::size_t done = 0;
    for (std::size_t cut : cuts) {
        cut = std::min(cut, bytes.size());
        mender.Feed(std::span(bytes.data() + done, cut - done));
        done = cut;
    }
    mender.Feed(std::span(bytes.data() + done, bytes.size() - done));
    return bytes;
}

TEST_P(ReservoirMenderTest, MendsFramesReachingBeforeTheInputOnly)
{
    const MendRow& row = GetParam();
    // Whole, and cut into pieces in the frames' main data.
    std::vector<std::size_t> inMainData;
    for (std::size_t at = row.FrameLength - 3; at < row.Bytes.size(); at += row.FrameLength)
        inMainData.push_back(at);
    for (const auto& cuts : {std::vector<std::size_t>{}, inMainData}) {
        TReservoirMender mender;
        const ByteVector mended = Mend(row.Bytes, cuts, mender);
        EXPECT_EQ(mender.Mended(), std::ssize(row.Mended));
        ASSERT_EQ(mended.size(), row.Bytes.size());
        if (row.Mended.empty()) {
            EXPECT_TRUE(BytesEqual(row.Bytes, mended));
            continue;
        }
        for (std::size_t i = 0; i * row.FrameLength < row.Bytes.size(); ++i) {
            const auto start = static_cast<std::ptrdiff_t>(i * row.FrameLength);
            const auto end = start + static_cast<std::ptrdiff_t>(row.FrameLength);
            const ByteVector before(row.Bytes.begin() + start, row.Bytes.begin() + end);
            const ByteVector after(mended.begin() + start, mended.begin() + end);
            if (std::find(row.Mended.begin(), row.Mended.end(), i) == row.Mended.end()) {
                EXPECT_TRUE(BytesEqual(before, after)) << "frame " << i;
                continue;
            }
            const std::optional<SideInfoRec> info = ReadSideInfo(after);
            ASSERT_TRUE(info) << "frame " << i;
            EXPECT_TRUE(info->Silent()) << "frame " << i;
            // It reaches back over the main data of the frames before it.
            const auto sideEnd =
                static_cast<std::ptrdiff_t>(4 + SideInfoLength(HeaderAt(after, 0)));
            EXPECT_EQ(info->MainDataBegin,
                      i * (row.FrameLength - static_cast<std::size_t>(sideEnd)))
                << "frame " << i;
            // The header and the main data stay.
            EXPECT_TRUE(BytesEqual(ByteVector(before.begin(), before.begin() + 4),
                                   ByteVector(after.begin(), after.begin() + 4)));
            EXPECT_TRUE(BytesEqual(ByteVector(before.begin() + sideEnd, before.end()),
                                   ByteVector(after.begin() + sideEnd, after.end())));
        }
    }
}

std::vector<MendRow> MendRows()
{
    // MPEG 1 at 128 kbit/s: 417 bytes, 381 of them main data; MPEG 2 mono at 8 kbit/s and
    // 22050 Hz: 26 bytes, 13 of them main data.
    const FrameSpec mpeg1 = Mpeg1Stereo(false);
    const FrameSpec mpeg2 = Mpeg2Mono(1);
    std::vector<MendRow> rows = {
        {"FirstFrameReachesBack", FramesReachingBack(mpeg1, {200, 381, 0}), 417, {0}},
        {"SecondReachesPastTheFirst", FramesReachingBack(mpeg1, {0, 382, 0}), 417, {1}},
        {"NoneReachesBack", FramesReachingBack(mpeg1, {0, 381, 511}), 417, {}},
        // Two frames hold 762 bytes, more than any frame reaches back: the mend has ended.
        {"FullReservoirEndsTheMend", FramesReachingBack(mpeg1, {0, 0, 511}), 417, {}},
        {"Mpeg2SmallFrames",
         FramesReachingBack(mpeg2, {0, 13, 27, 39, 53, 255, 255}),
         26,
         {2, 4, 5, 6}},
    };
    {
        // A frame of another sampling rate ends the mend.
        FrameSpec other = mpeg1;
        other.SampleRateIndex = 1; // 48000 Hz: 384 bytes
        ByteVector bytes = FramesReachingBack(mpeg1, {0});
        const ByteVector next = FramesReachingBack(other, {300});
        bytes.insert(bytes.end(), next.begin(), next.end());
        rows.push_back({"OtherStreamEndsTheMend", bytes, 417, {}});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReservoirMenderTest, ::testing::ValuesIn(MendRows()), RowName{});

TEST(ReservoirMenderPiecesTest, SideInformationCutByAPieceEndsTheMend)
{
    // The bytes in front of the cut are gone by the time the rest comes: the frame stays, and so
    // does every later one.
    const ByteVector bytes = FramesReachingBack(Mpeg1Stereo(false), {100, 400, 0});
    TReservoirMender mender;
    const ByteVector mended = Mend(bytes, {417 + 10}, mender);
    EXPECT_EQ(mender.Mended(), 1);
    EXPECT_TRUE(BytesEqual(ByteVector(bytes.begin() + 417, bytes.end()),
                           ByteVector(mended.begin() + 417, mended.end())));
    // A new input starts over.
    Mend(bytes, {}, mender);
    EXPECT_EQ(mender.Mended(), 2);
}

} // namespace
} // namespace varnholt::test
