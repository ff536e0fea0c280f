// The Layer III side-information reader and the mend on arbitrary bytes. At every frame header
// (and at the start): the reader and the CRC agree on whether a frame's side information is there;
// a mend happens exactly then, reads back as silence reaching back as far as asked (at most the
// field's largest value), keeps the header and every byte outside the side information and the CRC,
// and leaves a protected frame with a CRC that fits. The mend of the block as one input changes
// bytes only inside the side information (and CRC) of frames that now read as silence; fed in
// two pieces it only ever stops earlier; and a second mend of its output changes nothing.
//
// Input: the block from the front; from the end how far a mended frame reaches back and where
// the block is cut into two pieces.

#include "FuzzSupport.h"

#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <vector>

using namespace varnholt;
using fuzz::Require;

namespace {

// Header, CRC and the longest side information (MPEG 1 stereo).
constexpr std::size_t LongestStart = 4 + 2 + 32;

// Where the side information (and the CRC in front of it) of the frame at the window's start
// lies: [first, end). Valid once ReadSideInfo has read it.
std::pair<std::size_t, std::size_t> MendedPart(Bytes frame)
{
    return {4, 4 + (BitField(frame[1], 0, 0) == 0 ? 2u : 0u) + SideInfoLength(HeaderAt(frame, 0))};
}

// The checks of the reader and the mend of one frame at the start of `window`.
void CheckFrameAt(Bytes window, std::uint16_t back)
{
    const std::optional<SideInfoRec> info = ReadSideInfo(window);
    const std::optional<std::uint16_t> crc = SideInfoCRC(window);
    Require(info.has_value() == crc.has_value(), "reader and CRC disagree on the side info");
    std::vector<std::uint8_t> mended(window.begin(), window.end());
    const bool done = MendToSilence(mended, back);
    Require(done == info.has_value(), "a mend without side information, or none with it");
    if (!done) {
        Require(std::equal(mended.begin(), mended.end(), window.begin()), "a failed mend wrote");
        return;
    }
    Require(info->Granules == (BitField(window[1], 4, 3) == 3 ? 2 : 1), "granules");
    Require(info->Channels == (BitField(window[3], 7, 6) == 3 ? 1 : 2), "channels");
    Require(info->MainDataBegin <= MaxMainDataBegin(HeaderAt(window, 0)), "main_data_begin");

    const std::optional<SideInfoRec> after = ReadSideInfo(mended);
    Require(after.has_value() && after->Silent(), "a mended frame does not read as silence");
    Require(after->MainDataBegin == std::min(back, MaxMainDataBegin(HeaderAt(window, 0))),
            "a mended frame reaches back otherwise than asked");
    const auto [first, end] = MendedPart(window);
    for (std::size_t i = 0; i < window.size(); ++i)
        Require(mended[i] == window[i] || (i >= first && i < end),
                "a mend changed a byte outside the side information");
    if (BitField(window[1], 0, 0) == 0)
        Require(SideInfoCRC(mended) == ((mended[4] << 8) | mended[5]),
                "a mended protected frame's CRC does not fit");
}

// The block mended as one input fed in pieces ending at `cuts`; the frames mended.
std::int64_t MendInput(std::vector<std::uint8_t>& bytes, std::vector<std::size_t> cuts)
{
    TReservoirMender mender;
    mender.StartInput();
    cuts.push_back(bytes.size());
    std::size_t done = 0;
    for (const std::size_t cut : cuts) {
        mender.Feed(std::span(bytes).subspan(done, cut - done));
        done = cut;
    }
    return mender.Mended();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const auto back = provider.ConsumeIntegral<std::uint16_t>();
    const auto cutAt = provider.ConsumeIntegral<std::uint16_t>();
    const std::vector<std::uint8_t> block = provider.ConsumeRemainingBytes<std::uint8_t>();
    const Bytes bytes(block);

    // At the start, and wherever a frame header stands (elsewhere nothing is read).
    for (std::size_t at = 0; at < bytes.size(); ++at)
        if (at == 0 || IsFrameHeaderAt(bytes, at))
            CheckFrameAt(bytes.subspan(at, std::min(LongestStart + 2, bytes.size() - at)), back);

    std::vector<std::uint8_t> whole = block;
    const std::int64_t mended = MendInput(whole, {});
    // Frames of at least 24 bytes (MPEG 2, 8 kbit/s, 24000 Hz), the last one maybe cut off.
    Require(mended >= 0 && mended <= static_cast<std::int64_t>(block.size() / 24) + 1,
            "more frames mended than the bytes hold");
    // Every changed byte lies in the side information of a frame, starting at most LongestStart
    // bytes before it, that now reads as silence.
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (whole[i] == block[i])
            continue;
        bool inMended = false;
        for (std::size_t start = i >= LongestStart ? i - LongestStart : 0; start < i && !inMended;
             ++start) {
            const Bytes frame = Bytes(whole).subspan(start);
            const std::optional<SideInfoRec> info = ReadSideInfo(frame);
            inMended = info && info->Silent() && i >= start + MendedPart(frame).first &&
                       i < start + MendedPart(frame).second;
        }
        Require(inMended, "a byte changed outside the side information of a mended frame");
    }
    Require(mended > 0 || whole == block, "bytes changed without a frame mended");

    std::vector<std::uint8_t> pieces = block;
    const std::int64_t mendedInPieces =
        MendInput(pieces, {block.empty() ? 0 : cutAt % (block.size() + 1)});
    Require(mendedInPieces <= mended, "more frames mended in pieces");
    for (std::size_t i = 0; i < block.size(); ++i)
        Require(pieces[i] == whole[i] || pieces[i] == block[i],
                "in pieces a byte changed otherwise than when whole");

    std::vector<std::uint8_t> again = whole;
    Require(MendInput(again, {}) == 0 && again == whole, "a mended input is mended again");
    return 0;
}
