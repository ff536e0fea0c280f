/*
 * Writes the pieces of a planned split in two phases, either on the caller's thread or on one of
 * its own. First each piece is written in full to a replacement file: tag, room for a header
 * frame, carrier frame, audio, and last the header frame built from what was counted on the way.
 * Only when all pieces are complete are they committed one after the other, so a stop or failure
 * before that puts none in place. The thread class wraps this, optionally planning first, and
 * publishes progress and completion through atomics.
 */
#include "merge/SplitJob.h"

#include "formats/FileAccess.h"
#include "formats/FileReplacement.h"
#include "formats/FrameWalker.h"
#include "formats/Layer3SideInfo.h"
#include "formats/VBRFrame.h"
#include "merge/OutputFile.h"
#include "merge/PieceCopier.h"

#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <system_error>

namespace varnholt {

namespace {

namespace fs = std::filesystem;

// In the LAME extension: 12 bits of encoder delay, then 12 bits of padding.
constexpr std::size_t LameDelayAt = 21;

SplitResult Failed(const std::string& fileName, std::string reason)
{
    SplitResult result;
    result.Status = SplitStatus::Failed;
    result.FileName = fileName;
    result.Reason = std::move(reason);
    return result;
}

// The header frame of a piece: the source's rewritten with the piece's delay and figures, or a
// new one; empty when it cannot be made.
std::vector<std::uint8_t> PieceHeaderFrame(const SplitPlan& plan, const SplitPieceRec& piece,
                                           const StreamFiguresInfo& figures)
{
    // Without a source header frame there is nothing to patch, so a new one is built from the
    // audio header alone.
    if (plan.SourceHeaderFrame.empty())
        return BuildHeaderFrame(plan.AudioHeader, figures);
    std::vector<std::uint8_t> frame = plan.SourceHeaderFrame;
    const HeaderFrameInfo info = ReadHeaderFrame(frame);
    const std::size_t at = info.LameAt + LameDelayAt;
    // The delay fills the first byte and the upper half of the second; the lower half belongs to
    // the padding and is kept. A delay of 1105 (0x451) gives 0x45, then 0x1 in the upper half.
    // Bits above the twelfth are dropped.
    const std::uint16_t delay = piece.EncoderDelay & 0x0FFFu;
    frame[at] = static_cast<std::uint8_t>(delay >> 4);
    frame[at + 1] = static_cast<std::uint8_t>(((delay & 0x0Fu) << 4) | (frame[at + 1] & 0x0Fu));
    if (!RewriteHeaderFrame(frame, figures))
        return {};
    return frame;
}

// Writes one piece into `out` (created); no failure, or why.
std::string WritePiece(const SplitPlan& plan, const SplitPieceRec& piece, const TReadFile& source,
                       TFileReplacement& out, const std::stop_token& stop,
                       std::atomic<std::int64_t>& bytesDone, bool& stopped)
{
    const auto writeFailed = [&out] { return "write failed: " + out.ErrorText(); };
    if (!WriteTagPieces(piece.Tag, [&out](Bytes bytes) { return out.Append(bytes); }))
        return writeFailed();
    const auto headerAt = static_cast<std::int64_t>(piece.Tag.Length());
    // The header frame depends on figures known only after the audio has been copied, so zero
    // bytes hold its place and are overwritten at `headerAt` later.
    const std::vector<std::uint8_t> room(static_cast<std::size_t>(plan.HeaderFrameLength));
    if (!out.Append(room))
        return writeFailed();

    TReservoirMender mender;
    mender.StartInput();
    TFrameWalker walker;
    walker.StartInput();
    std::uint16_t crc = 0;
    std::vector<std::uint8_t> buffer;
    std::int64_t outAt = headerAt + plan.HeaderFrameLength;
    // The mender comes first because it may change the bytes in place: the walker, the CRC and the
    // file must all see the mended ones. The walker gets `outAt` before it advances, as the
    // position of the chunk's first byte.
    const auto append = [&](std::span<std::uint8_t> bytes) {
        mender.Feed(bytes);
        walker.Feed(bytes, outAt);
        crc = Crc16(bytes, crc);
        outAt += static_cast<std::int64_t>(bytes.size());
        return out.Append(bytes);
    };
    // The carrier frame goes through the same steps as the audio, so it counts in the frames, the
    // CRC and the size, but not in `bytesDone`.
    std::vector<std::uint8_t> carrier = piece.CarrierFrame;
    if (!append(carrier))
        return writeFailed();
    for (std::int64_t at = piece.StartByte; at < piece.EndByte;) {
        // The empty string also means success, so the caller tells a stop from a finished piece by
        // `stopped` alone.
        if (stop.stop_requested()) {
            stopped = true;
            return {};
        }
        // A range of 2.5 MiB is copied as 1, 1 and 0.5 MiB. The piece size also bounds how much is
        // copied before a stop request is noticed.
        const std::int64_t length = std::min(MergePieceSize, piece.EndByte - at);
        buffer.resize(static_cast<std::size_t>(length));
        if (!source.ReadExact(at, buffer))
            return "read failed: " + std::string(std::strerror(errno != 0 ? errno : EIO));
        if (!append(buffer))
            return writeFailed();
        at += length;
        bytesDone.fetch_add(length, std::memory_order_release);
    }
    walker.EndInput();
    if (plan.HeaderFrames) {
        StreamFiguresInfo figures;
        figures.Frames = static_cast<std::uint32_t>(
            std::min<std::int64_t>(walker.Frames(), std::numeric_limits<std::uint32_t>::max()));
        // Counts from the header frame on, leaving out the tag in front of it.
        figures.Bytes = static_cast<std::uint64_t>(outAt - headerAt);
        figures.Toc = walker.MakeSeekTable(outAt);
        figures.VariableBitRate = walker.MixedBitRates();
        figures.MusicCRC = crc;
        figures.EncoderPadding = piece.EncoderPadding;
        const std::vector<std::uint8_t> frame = PieceHeaderFrame(plan, piece, figures);
        // The audio already stands right behind the reserved room, so a frame of another length
        // would leave a hole or overwrite audio. An empty frame, meaning it could not be made, is
        // normally caught here too.
        if (std::ssize(frame) != plan.HeaderFrameLength)
            return "its header frame cannot be made";
        if (!out.WriteAt(frame, headerAt))
            return writeFailed();
    }
    if (!out.Finish())
        return writeFailed();
    return {};
}

} // namespace

std::vector<std::string> ExistingPieceNames(const SplitPlan& plan)
{
    std::vector<std::string> existing;
    for (const SplitPieceRec& piece : plan.Pieces) {
        std::error_code ec;
        // The link itself is looked at, not its target, so a dangling link counts as existing. A
        // path in a folder that is not there counts as absent.
        if (fs::exists(fs::symlink_status(piece.FileName, ec)))
            existing.push_back(piece.FileName);
    }
    return existing;
}

// Gives Done only when each piece is in place. `bytesDone` is only added to, so it should be zero
// at the start.
SplitResult WriteSplit(const SplitPlan& plan, const std::string& sourceName, bool replaceExisting,
                       const std::stop_token& stop, std::atomic<std::int64_t>& bytesDone)
{
    TReadFile source;
    if (!source.Open(sourceName))
        return Failed(sourceName, "cannot open: " + std::string(std::strerror(errno)));
    TCreatedFolders folders;
    std::vector<std::unique_ptr<TFileReplacement>> outputs;
    std::vector<bool> existed;
    std::vector<std::string> removed; // temporary files left behind by a split or merge killed
    std::set<fs::path> cleaned;       // the folders whose left-behind files were looked for
    const auto aborted = [] {
        SplitResult result;
        result.Status = SplitStatus::Aborted;
        return result;
    };
    for (const SplitPieceRec& piece : plan.Pieces) {
        if (stop.stop_requested())
            return aborted();
        std::error_code ec;
        const fs::path folder = fs::path(piece.FileName).parent_path();
        if (!folder.empty() && !folders.Create(folder, ec))
            return Failed(folder.string(), "cannot create the folder: " + ec.message());
        // Noted before anything is committed, since afterwards a new piece and a replaced file
        // look the same. The undo below depends on it.
        existed.push_back(fs::exists(fs::symlink_status(piece.FileName, ec)));
        auto out = std::make_unique<TFileReplacement>();
        if (!out->Create(piece.FileName, LinkRule::FollowTrusted,
                         replaceExisting ? ExistingRule::Replace : ExistingRule::KeepExisting))
            return Failed(piece.FileName, out->Error() == EEXIST
                                              ? std::string("exists")
                                              : "cannot create: " + out->ErrorText());
        // Each folder is searched once, however many pieces go into it.
        if (cleaned.insert(folder).second) {
            const std::vector<std::string> stale = out->RemoveStaleTempFiles();
            removed.insert(removed.end(), stale.begin(), stale.end());
        }
        bool stopped = false;
        if (const std::string why = WritePiece(plan, piece, source, *out, stop, bytesDone, stopped);
            !why.empty())
            return Failed(piece.FileName, why);
        if (stopped)
            return aborted();
        outputs.push_back(std::move(out));
    }
    // The last point at which a stop is honoured; once committing begins it runs through to
    // success or failure.
    if (stop.stop_requested())
        return aborted();
    SplitResult result;
    result.RemovedTempFiles = std::move(removed);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // If the third commit fails, with the first piece new and the second having replaced a
        // file, the first is removed. The second stays and is listed in Written, because deleting
        // it would leave neither the old file nor the new one.
        if (!outputs[i]->Commit()) {
            SplitResult failed = Failed(plan.Pieces[i].FileName,
                                        outputs[i]->Problem() == CommitProblem::Appeared
                                            ? std::string("appeared while splitting")
                                            : "cannot put in place: " + outputs[i]->ErrorText());
            // The pieces put in place so far go again, where they replaced nothing.
            for (std::size_t j = 0; j < i; ++j) {
                std::error_code ec;
                if (!existed[j])
                    fs::remove(plan.Pieces[j].FileName, ec);
                else
                    failed.Written.push_back(plan.Pieces[j].FileName);
            }
            return failed;
        }
        result.Written.push_back(plan.Pieces[i].FileName);
    }
    // Reached only on success; every earlier return leaves the created folders unkept.
    folders.Keep();
    return result;
}

// Takes a finished plan, so the total is known at once and no check for existing names is made up
// front; WriteSplit finds those piece by piece.
TSplitThread::TSplitThread(SplitPlan plan, std::string sourceName, bool replaceExisting)
    : m_plan(std::move(plan)), m_sourceName(std::move(sourceName)),
      m_replaceExisting(replaceExisting), m_totalBytes(m_plan.TotalBytes),
      m_thread([this](std::stop_token stop) {
          try {
              m_result = WriteSplit(m_plan, m_sourceName, m_replaceExisting, stop, m_bytesDone);
          } catch (const std::exception& e) {
              m_result = Failed(m_sourceName, std::string("split failed: ") + e.what());
          }
          // Set last, with release order, so that a reader who sees it true with acquire order
          // also sees the complete `m_result`. An exception leaving the thread function would end
          // the program, hence the handler above.
          m_finished.store(true, std::memory_order_release);
      })
{
}

TSplitThread::TSplitThread(SplitRequestRec request)
    : m_sourceName(request.SourceName), m_replaceExisting(request.ReplaceExisting),
      m_thread([this, request = std::move(request)](std::stop_token stop) {
          try {
              Plan(request);
              // Plan touches the status only on failure, so this relies on a fresh result starting
              // out as Done.
              if (m_result.Status == SplitStatus::Done)
                  m_result = WriteSplit(m_plan, m_sourceName, m_replaceExisting, stop, m_bytesDone);
          } catch (const std::exception& e) {
              m_result = Failed(m_sourceName, std::string("split failed: ") + e.what());
          }
          m_finished.store(true, std::memory_order_release);
      })
{
}

// Runs on the worker thread and leaves its verdict in `m_result`. All existing names are collected
// before any writing, so the caller can report them together.
void TSplitThread::Plan(const SplitRequestRec& request)
{
    m_plan = PlanSplit(request);
    if (!m_plan.Ok()) {
        m_result = Failed(m_sourceName, m_plan.Error);
        m_plan.Pieces.clear();
        return;
    }
    m_totalBytes.store(m_plan.TotalBytes, std::memory_order_release);
    if (!m_replaceExisting) {
        m_result.Existing = ExistingPieceNames(m_plan);
        if (!m_result.Existing.empty()) {
            // Moved aside first, because assigning the failed result would discard the list; it is
            // put back afterwards.
            std::vector<std::string> existing = std::move(m_result.Existing);
            m_result = Failed(existing.front(), "exists");
            m_result.Existing = std::move(existing);
        }
    }
}

TSplitThread::~TSplitThread()
{
    // Joining here keeps the thread from using members that are being destroyed. The wait lasts
    // until the worker next checks for a stop, or until its commits are through.
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace varnholt
