/*
 * Turns a failed commit into a merge failure, and writes the ID3 tags around audio that is already
 * joined in a temporary file. The ID3v2 tag is built twice: ReservedTagLength builds it with
 * chapter times of zero to learn its size, and WriteOutputTags builds it again with the real times
 * and fits it into the `base` bytes in front of the audio. Both passes therefore need the same
 * request and plan. An empty Front in the tag's pieces is the sign, in both, that there is no tag
 * to write.
 */
#include "merge/OutputFile.h"

#include "formats/FrameWalker.h"
#include "formats/ID3v2.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>

namespace varnholt {

MergeFailureRec CommitFailure(TFileReplacement& file, bool cueSheet)
{
    MergeFailureRec failure;
    failure.CueSheet = cueSheet;
    const CommitProblem problem = file.Problem();
    if (problem == CommitProblem::None) {
        // Without a commit problem the cause is the system error; ESTALE is told apart and carries
        // no detail text.
        if (file.Error() == ESTALE) {
            failure.Code = MergeFailure::FolderReplaced;
        } else {
            failure.Code = MergeFailure::CannotPutInPlace;
            failure.Detail = file.ErrorText();
        }
        return failure;
    }
    const bool appeared = problem == CommitProblem::Appeared;
    std::string kept;
    // Detail receives what KeepBeside reports only when it succeeds; otherwise the code alone says
    // that the new content is gone.
    if (file.KeepBeside(kept)) {
        failure.Detail = std::move(kept);
        failure.Code = appeared ? MergeFailure::AppearedKept : MergeFailure::ChangedKept;
    } else {
        failure.Code = appeared ? MergeFailure::AppearedRemoved : MergeFailure::ChangedRemoved;
    }
    return failure;
}

namespace {

// A chapter time: milliseconds, held by the frame's 32-bit field.
std::uint32_t MsField(std::int64_t ticks)
{
    // Clamped before the narrowing cast: a time past 4294967295 ms (about 49.7 days) stays at that
    // maximum instead of wrapping round to a small one.
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(TicksToMs(ticks), 0, std::numeric_limits<std::uint32_t>::max()));
}

// The ID3v2 tag the output gets: the fields, and with chapters one per title of `endTicks`
// (the inputs joined so far), padded to `length` when it comes out shorter. Its front empty when
// it does not fit into `length` bytes.
TagPiecesRec OutputID3v2Pieces(const MergeRequestRec& request, const MergePlan& plan,
                               const std::vector<std::int64_t>& endTicks, std::size_t length)
{
    TID3v2 tag = plan.ID3v2Tag; // the pictures' data is shared, not copied
    if (request.WritesChapters()) {
        std::vector<ChapterInfo> chapters;
        std::int64_t startTicks = 0;
        // The shorter list decides: with three titles and two inputs joined, two chapters are
        // written.
        for (std::size_t i = 0; i < endTicks.size() && i < plan.ChapterTitles.size(); ++i) {
            // Each chapter starts where the one before it ended: ends of 5000 and 8000 ms give
            // 0-5000 and 5000-8000.
            chapters.push_back(
                ChapterInfo{plan.ChapterTitles[i], MsField(startTicks), MsField(endTicks[i])});
            startTicks = endTicks[i];
        }
        tag.SetChapters(std::move(chapters));
    }
    TagPiecesRec pieces = tag.NewTagPieces();
    if (pieces.Length() != length && !PadTagPieces(pieces, length))
        pieces.Front.clear();
    return pieces;
}

} // namespace

std::int64_t ReservedTagLength(const MergeRequestRec& request, const MergePlan& plan)
{
    if (!request.AddID3v2)
        return 0;
    TID3v2 tag = plan.ID3v2Tag;
    std::vector<ChapterInfo> chapters;
    if (request.WritesChapters()) {
        // Every planned title gets a chapter, so a join that ends early needs no more room than
        // this; the padding fills the rest.
        for (const auto& title : plan.ChapterTitles)
            chapters.push_back(ChapterInfo{title, 0, 0});
        tag.SetChapters(std::move(chapters));
    }
    const TagPiecesRec pieces = tag.NewTagPieces();
    // -1 keeps a tag that cannot be built apart from 0, where no room is needed.
    return pieces.Front.empty() ? -1 : static_cast<std::int64_t>(pieces.Length());
}

MergeFailureRec WriteOutputTags(TFileReplacement& temp, std::int64_t base, std::int64_t audioLength,
                                const MergeRequestRec& request, const MergePlan& plan,
                                const std::vector<std::int64_t>& endTicks)
{
    if (request.AddID3v1) {
        constexpr auto tagSize = static_cast<std::int64_t>(ID3v1TagSize);
        std::int64_t at = base + audioLength;
        // Audio shorter than a tag block is not probed, as the read would start in front of
        // `base`. With `base` 1000 and 5000 bytes of audio the tag goes to 6000, or to 5872 when a
        // 128-byte block already stands there.
        if (audioLength >= tagSize) {
            std::array<std::uint8_t, 3> head{};
            if (ReadBytesAt(temp.Descriptor(), head, at - tagSize) == std::ssize(head) &&
                head == std::array<std::uint8_t, 3>{'T', 'A', 'G'})
                at -= tagSize;
        }
        const auto block = plan.ID3v1Tag.BuildBlock();
        if (!temp.WriteAt(block, at))
            return MakeFailure(MergeFailure::CannotWriteID3v1, temp.ErrorText());
    }
    if (request.AddID3v2) {
        const TagPiecesRec tag =
            OutputID3v2Pieces(request, plan, endTicks, static_cast<std::size_t>(base));
        if (tag.Front.empty())
            return MakeFailure(MergeFailure::ID3v2DoesNotFit);
        // The pieces follow one another from offset 0, and their total is `base`, so the last one
        // ends where the audio starts.
        std::int64_t at = 0;
        if (!WriteTagPieces(tag, [&temp, &at](Bytes piece) {
                if (!temp.WriteAt(piece, at))
                    return false;
                at += static_cast<std::int64_t>(piece.size());
                return true;
            }))
            return MakeFailure(MergeFailure::CannotWriteID3v2, temp.ErrorText());
    }
    return {};
}

} // namespace varnholt
