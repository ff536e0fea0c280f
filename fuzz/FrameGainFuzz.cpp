// The gain change of Layer II and III frames on arbitrary bytes. At every frame header (and at
// the start): the reader and the change agree on whether a frame's gain fields are there; a
// changed frame keeps every byte outside its side information (Layer III: and its CRC) or its
// bit allocation, scfsi and scale factors (Layer II), keeps every side-information field but the
// gain of granules with sound, moves each gain by the steps (held at the range's ends), and its
// CRC fits where it has one. The stream fed whole and fed in two pieces, with the earlier bytes
// of a cut frame written back, gives the same bytes.
//
// Input: the block from the front; from the end the steps and where the block is cut.

#include "FuzzSupport.h"

#include "formats/FrameGain.h"
#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <tuple>
#include <vector>

using namespace varnholt;
using fuzz::Require;

namespace {

// Header, CRC and the longest Layer II head.
constexpr std::size_t LongestHead = 4 + 2 + 180;

bool SameSideInfoButGains(const SideInfoRec& a, const SideInfoRec& b)
{
    if (a.MainDataBegin != b.MainDataBegin || a.PrivateBits != b.PrivateBits ||
        a.Granules != b.Granules || a.Channels != b.Channels || a.Scfsi != b.Scfsi)
        return false;
    for (std::size_t gr = 0; gr < a.Granules; ++gr)
        for (std::size_t ch = 0; ch < a.Channels; ++ch) {
            GranuleChannelRec x = a.Parts[gr][ch];
            GranuleChannelRec y = b.Parts[gr][ch];
            if (x.Part23Length != 0)
                y.GlobalGain = x.GlobalGain;
            if (std::tie(x.Part23Length, x.BigValues, x.GlobalGain, x.ScalefacCompress,
                         x.WindowSwitching, x.BlockType, x.MixedBlock, x.TableSelect,
                         x.SubblockGain, x.Region0Count, x.Region1Count, x.Preflag, x.ScalefacScale,
                         x.Count1TableSelect) !=
                std::tie(y.Part23Length, y.BigValues, y.GlobalGain, y.ScalefacCompress,
                         y.WindowSwitching, y.BlockType, y.MixedBlock, y.TableSelect,
                         y.SubblockGain, y.Region0Count, y.Region1Count, y.Preflag, y.ScalefacScale,
                         y.Count1TableSelect))
                return false;
        }
    return true;
}

void CheckFrameAt(Bytes window, int steps)
{
    const std::optional<FrameGainInfo> gain = ReadFrameGain(window);
    std::vector<std::uint8_t> changed(window.begin(), window.end());
    const bool done = ChangeFrameGain(changed, steps);
    Require(done == gain.has_value(), "a change without gain fields, or none with them");
    if (!done) {
        Require(std::equal(changed.begin(), changed.end(), window.begin()),
                "a failed change wrote");
        return;
    }
    const std::optional<FrameGainInfo> after = ReadFrameGain(changed);
    Require(after && after->Count == gain->Count, "the changed frame's fields are others");
    const bool layer3 = gain->LayerIndex == 1;
    const int top = layer3 ? 255 : 62;
    const int move = layer3 ? steps : -steps;
    if (gain->Count > 0)
        Require(after->Min == std::clamp(gain->Min + move, 0, top) &&
                    after->Max == std::clamp(gain->Max + move, 0, top),
                "the gain fields did not move by the steps");
    const bool isProtected = BitField(window[1], 0, 0) == 0;
    std::size_t first = 4 + (isProtected ? 2 : 0);
    std::size_t end = std::min(
        window.size(), first + (layer3 ? SideInfoLength(HeaderAt(window, 0)) : LongestHead));
    if (layer3 && isProtected)
        first = 4; // the CRC follows the side information
    for (std::size_t i = 0; i < window.size(); ++i)
        Require(changed[i] == window[i] || (i >= first && i < end),
                "a byte changed outside the gain fields' part of the frame");
    if (layer3) {
        Require(SameSideInfoButGains(*ReadSideInfo(window), *ReadSideInfo(changed)),
                "a side-information field other than a gain changed");
        if (isProtected)
            Require(SideInfoCRC(changed) == ((changed[4] << 8) | changed[5]),
                    "a changed protected frame's CRC does not fit");
    } else {
        Require(Layer2CRC(changed) == Layer2CRC(window),
                "a Layer II frame's CRC covers what changed");
    }
}

std::vector<std::uint8_t> Stream(std::vector<std::uint8_t> bytes, int steps, std::size_t cut)
{
    TFrameGainStream stream;
    stream.Start(steps);
    for (const auto& [from, to] : {std::pair{std::size_t{0}, cut}, std::pair{cut, bytes.size()}}) {
        stream.Feed(std::span(bytes).subspan(from, to - from));
        const auto& earlier = stream.Earlier();
        Require(earlier.empty() ||
                    stream.EarlierOffset() + std::ssize(earlier) <= static_cast<std::int64_t>(from),
                "earlier bytes that are not earlier");
        std::copy(earlier.begin(), earlier.end(), bytes.begin() + stream.EarlierOffset());
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const int steps = provider.ConsumeIntegralInRange<int>(-40, 40);
    const auto cutAt = provider.ConsumeIntegral<std::uint16_t>();
    const std::vector<std::uint8_t> block = provider.ConsumeRemainingBytes<std::uint8_t>();
    const Bytes bytes(block);

    for (std::size_t at = 0; at < bytes.size(); ++at)
        if (at == 0 || IsFrameHeaderAt(bytes, at))
            CheckFrameAt(bytes.subspan(at, std::min(LongestHead, bytes.size() - at)), steps);

    const std::vector<std::uint8_t> whole = Stream(block, steps, 0);
    const std::vector<std::uint8_t> pieces =
        Stream(block, steps, block.empty() ? 0 : cutAt % (block.size() + 1));
    Require(whole == pieces, "fed in two pieces the stream changed otherwise than whole");
    Require(steps != 0 || whole == block, "no steps, yet bytes changed");
    return 0;
}
