// The frame walk on arbitrary inputs, as a merge uses it (each input's stream found) and as the
// analysis does (the stream of a given header, here the first one in the bytes): one to four
// inputs, each fed once whole and once in pieces of random sizes, give the same frames, frame
// bytes, play time, bit-rate verdict, seek table and end of each input's last whole frame; the
// counts stay within what the bytes can hold, that end within the bytes fed so far, and the walk
// always ends (a hang is a libFuzzer timeout).
//
// Input: the bytes of all inputs from the front; from the end the number of inputs, where they
// are cut apart, the largest piece and a seed for the piece sizes.

#include "FuzzSupport.h"

#include "formats/FrameWalker.h"
#include "formats/MPEGFrame.h"

#include <algorithm>
#include <array>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace varnholt;
using fuzz::Require;

namespace {

// The shortest frame (MPEG 2 Layer III, 8 kbit/s, 24000 Hz) and the play times of the shortest
// (384 samples at 48000 Hz) and the longest (1152 samples at 8000 Hz).
constexpr std::int64_t ShortestFrame = 24;
constexpr std::int64_t FewestTicks = 384 * (TicksPerSecond / 48000);
constexpr std::int64_t MostTicks = 1152 * (TicksPerSecond / 8000);

// The first frame header in the bytes, if any.
std::optional<std::array<std::uint8_t, 4>> FirstHeader(Bytes bytes)
{
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++at)
        if (IsFrameHeader(HeaderAt(bytes, at)))
            return std::array<std::uint8_t, 4>{bytes[at], bytes[at + 1], bytes[at + 2],
                                               bytes[at + 3]};
    return std::nullopt;
}

// Feeds one input, standing at `start`, to `whole` at once and to `pieces` in pieces of random
// sizes, and checks that both walkers agree.
void WalkInput(TFrameWalker& whole, TFrameWalker& pieces, Bytes input, std::int64_t start,
               std::size_t largestPiece, std::minstd_rand& random)
{
    const std::int64_t framesBefore = whole.Frames();
    whole.StartInput();
    whole.Feed(input, start);
    whole.EndInput();
    const std::int64_t wholeEnd = whole.WholeFramesEnd();
    Require((wholeEnd == -1) == (whole.Frames() == framesBefore),
            "an end of whole frames without frames, or none with");
    Require(wholeEnd == -1 ||
                (wholeEnd > start && wholeEnd <= start + static_cast<std::int64_t>(input.size())),
            "whole frames end outside the input");

    pieces.StartInput();
    std::size_t done = 0;
    while (done < input.size()) {
        // Empty pieces now and then, too.
        const std::size_t piece =
            std::min<std::size_t>(random() % (largestPiece + 2), input.size() - done);
        pieces.Feed(input.subspan(done, piece), start + static_cast<std::int64_t>(done));
        done += piece;
        Require(pieces.WholeFramesEnd() <= start + static_cast<std::int64_t>(done),
                "whole frames end beyond the bytes fed");
    }
    pieces.EndInput();

    Require(pieces.Frames() == whole.Frames(), "frames differ with pieces");
    Require(pieces.FrameBytes() == whole.FrameBytes(), "frame bytes differ with pieces");
    Require(pieces.Ticks() == whole.Ticks(), "play time differs with pieces");
    Require(pieces.MixedBitRates() == whole.MixedBitRates(), "bit rates differ");
    Require(pieces.WholeFramesEnd() == wholeEnd, "whole frames end differs with pieces");
}

// What the walk over all inputs can hold: frames and bytes within the bytes, and seek tables
// that agree and never fall.
void CheckTotals(const TFrameWalker& whole, const TFrameWalker& pieces, std::int64_t total)
{
    const std::int64_t frames = whole.Frames();
    Require(frames >= 0 && frames * ShortestFrame <= whole.FrameBytes() &&
                whole.FrameBytes() <= total,
            "more frames or frame bytes than the bytes hold");
    Require(whole.Ticks() >= frames * FewestTicks && whole.Ticks() <= frames * MostTicks,
            "play time beyond the frames'");
    Require(!whole.MixedBitRates() || frames >= 1, "mixed bit rates without frames");
    for (const std::int64_t end : {total, total / 2 + 1}) {
        const SeekTable table = whole.MakeSeekTable(end);
        Require(table == pieces.MakeSeekTable(end), "seek table differs with pieces");
        Require(table[0] == 0, "seek table starts at 0");
        for (std::size_t i = 1; i < table.size(); ++i)
            Require(table[i] >= table[i - 1], "seek table falls");
        if (frames == 0)
            Require(table == SeekTable{}, "a seek table without frames");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    const auto inputs = provider.ConsumeIntegralInRange<std::size_t>(1, 4);
    std::array<std::uint16_t, 3> cuts{};
    for (std::uint16_t& cut : cuts)
        cut = provider.ConsumeIntegral<std::uint16_t>();
    const auto largestPiece = provider.ConsumeIntegralInRange<std::size_t>(0, 4999);
    const auto seed = provider.ConsumeIntegral<std::uint32_t>();
    const std::vector<std::uint8_t> bytes = provider.ConsumeRemainingBytes<std::uint8_t>();

    std::vector<std::size_t> bounds{0, bytes.size()};
    for (std::size_t i = 0; i + 1 < inputs; ++i)
        bounds.push_back(cuts[i] % (bytes.size() + 1));
    std::sort(bounds.begin(), bounds.end());

    // As a merge walks: each input's stream is that of its first frame.
    const auto whole = std::make_unique<TFrameWalker>();
    const auto pieces = std::make_unique<TFrameWalker>();
    std::minstd_rand random(seed);
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
        WalkInput(*whole, *pieces, Bytes(bytes).subspan(bounds[k], bounds[k + 1] - bounds[k]),
                  static_cast<std::int64_t>(bounds[k]), largestPiece, random);
    const auto total = static_cast<std::int64_t>(bytes.size());
    CheckTotals(*whole, *pieces, total);
    Require(!whole->MixedBitRates() || whole->Frames() >= 2, "mixed bit rates in one frame");

    // As the analysis walks: every input keeps to the stream of one header.
    if (const auto first = FirstHeader(bytes)) {
        const auto given = std::make_unique<TFrameWalker>(*first);
        const auto givenPieces = std::make_unique<TFrameWalker>(*first);
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
            WalkInput(*given, *givenPieces,
                      Bytes(bytes).subspan(bounds[k], bounds[k + 1] - bounds[k]),
                      static_cast<std::int64_t>(bounds[k]), largestPiece, random);
        CheckTotals(*given, *givenPieces, total);
    }
    return 0;
}
