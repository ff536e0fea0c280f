// The frame layer on arbitrary byte blocks: the header test and lengths, the first confirmed
// frame, the Xing and VBRI readers at every offset, and the encoder signature search.
//
// Input: the block, then (taken from the end) the last candidate position and the search limit.

#include "FuzzSupport.h"

#include "formats/MPEGaudio.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

using namespace varnholt;
using fuzz::Require;

namespace {

void CheckVBR(const VBRData& vbr)
{
    if (!vbr.Found) {
        Require(vbr.HeaderID.empty() && vbr.Frames == 0 && vbr.Bytes == 0 && vbr.Vendor.empty(),
                "an unfound VBR header carries values");
        return;
    }
    Require(vbr.HeaderID == "Xing" || vbr.HeaderID == "VBRI", "VBR header id");
    Require(vbr.Vendor.empty() || vbr.Vendor.size() == 8, "vendor is eight bytes or none");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const auto lastCandidate = provider.ConsumeIntegral<std::uint16_t>();
    const auto limit = provider.ConsumeIntegral<std::uint16_t>();
    const std::vector<std::uint8_t> bytes = provider.ConsumeRemainingBytes<std::uint8_t>();
    const Bytes block(bytes);

    // Every header that passes the test has a length the search can step over and that its
    // block overlap is made for.
    for (std::size_t i = 0; i + 4 <= block.size(); ++i) {
        if (!IsFrameHeaderAt(block, i))
            continue;
        FrameHeaderRec frame;
        DecodeHeader(std::span<const std::uint8_t, 4>(block.data() + i, 4), frame);
        const std::uint16_t length = GetFrameLength(frame);
        Require(length >= 21 && length <= 2881, "frame length out of range");
        Require(GetBitRate(frame) >= 8 && GetBitRate(frame) <= 448, "table bit rate");
        Require(GetSampleRate(frame) >= 8000, "sampling rate");
        CheckVBR(ReadVBRHeader(block, i + GetVBRHeaderOffset(frame)));
    }
    IsFrameHeaderAt(block, block.size());
    IsFrameHeaderAt(block, static_cast<std::size_t>(-1));
    for (const std::size_t at :
         {std::size_t{0}, block.size() / 2, block.size() > 4 ? block.size() - 4 : 0, block.size(),
          static_cast<std::size_t>(-2)}) {
        // The two readers take the identifier as given; only the dispatcher checks it.
        ReadXingHeader(block, at);
        ReadVBRIHeader(block, at);
        CheckVBR(ReadVBRHeader(block, at));
    }

    VBRData vbr;
    vbr.HeaderID = "untouched";
    const FrameHeaderRec first = FindFirstFrame(block, vbr, lastCandidate);
    if (first.Found) {
        const auto position = static_cast<std::size_t>(first.Position);
        Require(first.Position >= 0 && position <= lastCandidate, "frame beyond the candidates");
        Require(IsFrameHeaderAt(block, position), "found frame has no header");
        Require(first.Size == GetFrameLength(first), "frame size");
        Require(IsFrameHeaderAt(block, position + first.Size), "frame not confirmed");
        // No earlier candidate is a confirmed frame.
        for (std::size_t i = 0; i < position; ++i) {
            if (!IsFrameHeaderAt(block, i))
                continue;
            FrameHeaderRec earlier;
            DecodeHeader(std::span<const std::uint8_t, 4>(block.data() + i, 4), earlier);
            Require(!IsFrameHeaderAt(block, i + GetFrameLength(earlier)), "an earlier frame");
        }
        CheckVBR(vbr);
    } else {
        Require(vbr.HeaderID == "untouched", "VBR data changed without a frame");
    }

    const std::string signature = FindEncoderSignature(block, limit);
    Require(signature.empty() || signature == "GOGO" ||
                (signature.size() == 8 && signature.compare(0, 4, "LAME") == 0),
            "encoder signature");
    return 0;
}
