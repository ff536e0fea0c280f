#include "merge/TMergeThread.h"

#include "formats/FileAccess.h"
#include "formats/FileReplacement.h"
#include "formats/FrameWalker.h"
#include "formats/SilentFrame.h"
#include "formats/VBRFrame.h"
#include "merge/FrameFollower.h"
#include "merge/GainInspector.h"
#include "merge/GaplessSeams.h"
#include "merge/InputConversion.h"
#include "merge/MergeLoudness.h"
#include "merge/MergePlan.h"
#include "merge/OutputFile.h"
#include "merge/OutputNames.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace varnholt {

namespace {

// Worker ids start at 1, so 0 can mean "no worker yet"; they are never handed out twice.
std::atomic<std::uint64_t> NextWorkerId{1};

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

void Fail(MergeResult& result, const std::string& fileName, MergeFailureRec failure)
{
    result.Status = MergeStatus::Failed;
    result.FileName = fileName;
    result.Reason = FailureText(failure);
    result.Failure = std::move(failure);
}

void Fail(MergeResult& result, const std::string& fileName, MergeFailure code,
          std::string detail = {})
{
    Fail(result, fileName, MakeFailure(code, std::move(detail)));
}

// Opens an input without waiting (a FIFO put in its place fails at once) and accepts only a
// regular file. False, with `result` saying why, otherwise.
bool OpenInput(TReadFile& input, const std::string& fileName, MergeResult& result)
{
    if (input.Open(fileName))
        return true;
    if (input.WrongKind())
        Fail(result, fileName, MergeFailure::NotRegularFile);
    else
        Fail(result, fileName, MergeFailure::CannotOpen, ErrorText(input.Error()));
    return false;
}

// Where the copy starts in the audio: behind the room reserved for a new header frame, filled
// when the frames are known.
std::int64_t ReservedRoom(bool walkFrames, const FrameWalkInfo& walk)
{
    return walkFrames && walk.HeaderMode == HeaderFrameMode::Reserve ? walk.ReservedBytes : 0;
}

// Compares input `index`, opened for its copy, with the file its record was made from. One that
// is another file now, or was written since, has its range found again in `file` when a
// planner is given (and is listed in ChangedInputs), and fails the job otherwise; so does one in
// which no audio is found any more. False, with `result` saying why, when the job fails.
bool CheckBeforeCopy(std::size_t index, const TReadFile& input, IInputPlanner* planner,
                     bool nothingCopied, std::vector<TMergeInfo>& infos, FrameWalkInfo& walk,
                     MergeResult& result)
{
    const TMergeInfo& info = infos[index];
    if (!info.Identity || *info.Identity == input.Identity())
        return true;
    const std::string fileName = info.FileName;
    if (planner == nullptr) {
        Fail(result, fileName, MergeFailure::ChangedSinceAnalysed);
        return false;
    }
    const bool hadAudio = MergeRangeEnd(info) > info.AudioStart;
    planner->Replan(index, input, nothingCopied, infos, walk);
    result.ChangedInputs.push_back(fileName);
    if (hadAudio && MergeRangeEnd(infos[index]) <= infos[index].AudioStart) {
        Fail(result, fileName, MergeFailure::NoAudioAnyMore);
        return false;
    }
    return true;
}

// Looks at an input once its range has been copied: one that was written meanwhile (its size or
// modification time differs from the open's) fails the job. False, with `result` saying why.
bool CheckAfterCopy(const TReadFile& input, const TMergeInfo& info, MergeResult& result)
{
    FileIdentityRec now;
    if (!input.CurrentIdentity(now)) {
        Fail(result, info.FileName, MergeFailure::ReadFailed, ErrorText(errno));
        return false;
    }
    if (now.SameContent(input.Identity()))
        return true;
    Fail(result, info.FileName,
         now.Size < input.Identity().Size ? MergeFailure::InputShrank
                                          : MergeFailure::ChangedWhileCopied);
    return false;
}

// Puts the output's header frame in place once every range has been copied: rewrites the kept
// first frame, fills the reserved room, or, for a stream found to have more than one bit rate,
// moves the output up and puts a new frame in front. `outputLength` grows by a frame put in
// front.
void FinishHeaderFrame(int output, std::int64_t base, std::int64_t& outputLength,
                       TFrameFollower& follower, TPieceCopier& copier, const FrameWalkInfo& walk,
                       const std::string& outputName, bool partial, const std::stop_token& stop,
                       MergeResult& result)
{
    const TFrameWalker& walker = follower.Walker();
    StreamFiguresInfo figures;
    figures.Frames = static_cast<std::uint32_t>(
        std::min<std::int64_t>(walker.Frames(), std::numeric_limits<std::uint32_t>::max()));
    figures.VariableBitRate = walker.MixedBitRates();
    figures.MusicCRC = follower.MusicCRC();
    // The last input's padding ends the output only when the output ends with that input's
    // last frame, as its encoder made it.
    const bool lastFrameKept =
        !partial && walk.PaddingFrames && follower.LastInputFrames() == *walk.PaddingFrames;
    figures.EncoderPadding = lastFrameKept ? walk.EncoderPadding : 0;
    figures.HasReplayGain = walk.HasReplayGain;
    figures.ReplayPeak = walk.ReplayPeak;
    figures.RadioGainDB = walk.RadioGainDB;

    std::vector<std::uint8_t> frame;
    switch (walk.HeaderMode) {
    case HeaderFrameMode::None:
        return;
    case HeaderFrameMode::KeepFirst:
        figures.Bytes = static_cast<std::uint64_t>(outputLength);
        figures.Toc = walker.MakeSeekTable(outputLength);
        frame = std::move(follower.HeaderFrame());
        // A frame that is no longer what the plan saw stays as it was copied.
        if (!RewriteHeaderFrame(frame, figures))
            return;
        break;
    case HeaderFrameMode::Reserve:
        figures.Bytes = static_cast<std::uint64_t>(outputLength);
        figures.Toc = walker.MakeSeekTable(outputLength);
        frame = BuildHeaderFrame(walk.AudioHeader, figures);
        if (std::ssize(frame) != walk.ReservedBytes)
            return; // not reached: the plan measured the room with the same header
        break;
    case HeaderFrameMode::IfMixed: {
        const auto length = static_cast<std::int64_t>(NewHeaderFrameLength(walk.AudioHeader));
        // A kept partial output is not moved: that would cost as long as the copy did.
        if (!walker.MixedBitRates() || length == 0 || partial)
            return;
        figures.Toc = walker.MakeSeekTable(outputLength);
        const CopyOutcome moved = copier.MoveUp(output, outputLength, length, stop);
        if (moved != CopyOutcome::Ok) {
            Fail(result, outputName,
                 moved == CopyOutcome::ReadFailed ? MergeFailure::ReadFailed
                                                  : MergeFailure::WriteFailed,
                 ErrorText(copier.Error()));
            return;
        }
        if (stop.stop_requested()) {
            result.Status = MergeStatus::Aborted;
            return;
        }
        outputLength += length;
        figures.Bytes = static_cast<std::uint64_t>(outputLength);
        frame = BuildHeaderFrame(walk.AudioHeader, figures);
        break;
    }
    }
    if (!WriteBytesAt(output, frame, base))
        Fail(result, outputName, MergeFailure::WriteFailed, ErrorText(errno));
}

// What the worker shares with its owner's thread.
struct WorkerStateRec {
    IMergeProgress& Progress;
    std::uint64_t WorkerId;
    const std::atomic<bool>& KeepPartial;
    std::atomic<std::int64_t>& BytesDone;
    std::atomic<std::int64_t>& TotalKiB;
    std::atomic<std::int64_t>& InputIndex;
    const std::stop_token& Stop;
};

// One job's run on the worker thread, step by step: the plan, the output's temporary files, the
// copy, the header frame, the tags, the CUE sheet's temporary file, and the commit of both. It
// ends at the first failure: the failed input is not tried again and the inputs after it are not
// copied, so no range is ever written twice. Nothing is put in place unless the whole output
// (or, when asked, the part joined before a stop) is complete.
class TMergeRun {
public:
    TMergeRun(const MergeRequestRec& request, const WorkerStateRec& state, MergeResult& result)
        : m_request(request), m_output(request.OutputName), m_state(state), m_result(result)
    {
    }

    void Run()
    {
        if (!Plan() || !CreateOutput() || !Measure())
            return;
        if (Convert() && Gapless())
            Copy();
        if (!CopyComplete() || !HeaderFrame())
            return;
        m_result.Seams = ReportSeams(m_plan.SeamSides, m_result.ReservoirMended);
        MarkGaplessSeams(m_gapless, m_result.Seams);
        if (!Tags() || !CueSheet())
            return;
        Commit();
    }

private:
    bool StopRequested() const { return m_state.Stop.stop_requested(); }
    bool KeepPartial() const { return m_state.KeepPartial.load(); }

    // Every input analysed once, the output's tags and CUE sheet made; the total published.
    bool Plan()
    {
        m_plan = PlanMerge(m_request, m_state.Stop);
        if (m_plan.Stopped) {
            m_result.Status = MergeStatus::Aborted;
            return false;
        }
        m_result.LeftOutPictures = m_plan.LeftOutPictures;
        m_result.Warnings = m_plan.Warnings;
        m_result.Trims = m_plan.Trims;
        for (const TMergeInfo& info : m_plan.Infos)
            m_result.InputBytes.push_back(MergeRangeBytes(info));
        m_state.TotalKiB.store(m_plan.TotalKiB, std::memory_order_release);
        ReserveLoudnessTags(m_request, m_plan);
        m_base = ReservedTagLength(m_request, m_plan);
        if (m_base < 0) {
            Fail(m_result, m_output, MergeFailure::TagTooLarge);
            return false;
        }
        m_state.Progress.Planned(m_plan.TotalKiB);
        return true;
    }

    // Checks the output's name before anything is written: the output, the CUE sheet and the
    // inputs are different files, and an existing output or CUE sheet is a regular file (or a
    // link to one, or a link that leads to no file) (CheckOutputNames). Creates missing folders
    // and the temporary files of the output and, when asked, of the CUE sheet, so that what both
    // names lead to is settled before the copy, and removes the temporary files that ended runs
    // left in the output's folder.
    bool CreateOutput()
    {
        namespace fs = std::filesystem;
        const std::string cueName = m_request.CreateCue ? CueFileName(m_output) : std::string();
        if (const auto refusal = CheckOutputNames(m_output, cueName, m_request.InputNames)) {
            MergeFailureRec failure = MakeFailure(MergeFailure::OutputRefused);
            failure.Refusal = *refusal;
            Fail(m_result, refusal->FileName, std::move(failure));
            return false;
        }
        std::error_code ec;
        const fs::path folder = fs::path(m_output).parent_path();
        if (!folder.empty() && !m_folders.Create(folder, ec)) {
            Fail(m_result, folder.string(), MergeFailure::CannotCreateFolder, ec.message());
            return false;
        }
        const ExistingRule rule =
            m_request.ReplaceExisting ? ExistingRule::Replace : ExistingRule::KeepExisting;
        if (!m_temp.Create(m_output, LinkRule::FollowTrusted, rule)) {
            Fail(m_result, m_output, MergeFailure::CannotCreate, m_temp.ErrorText());
            return false;
        }
        if (!cueName.empty() && !m_cue.Create(cueName, LinkRule::FollowTrusted, rule)) {
            Fail(m_result, cueName, MergeFailure::CannotWriteCueSheet, m_cue.ErrorText());
            return false;
        }
        m_result.RemovedTempFiles = m_temp.RemoveStaleTempFiles();
        m_writeBehind.emplace(m_temp.Descriptor());
        if (m_plan.Walk.WalkFrames)
            m_follower = std::make_unique<TFrameFollower>(m_plan.Walk, m_temp.Descriptor(), m_base);
        m_copier = std::make_unique<TPieceCopier>(m_follower.get());
        m_copier->SetBase(m_base);
        return true;
    }

    // With loudness matching, every input measured (several at once) and its gain chosen; the
    // copy's pieces go through the gain change. The published count moves through the first
    // half of the total while measuring (half of each byte measured), and the copy through the
    // other half. False when the job ends here.
    bool Measure()
    {
        if (m_request.Loudness == LoudnessMode::Off)
            return true;
        m_halfCounts = true;
        m_result.Loudness = MeasureMergeInputs(m_request, m_plan, m_state.Stop,
                                               [this](std::int64_t done) { Publish(done / 2); });
        switch (m_result.Loudness.Status) {
        case LoudnessStatus::Stopped:
            m_result.Status = MergeStatus::Aborted;
            return false;
        case LoudnessStatus::Failed:
            Fail(m_result, m_result.Loudness.FileName, MergeFailure::ConversionFailed,
                 m_result.Loudness.Reason);
            return false;
        case LoudnessStatus::Done:
            break;
        }
        ApplyLoudness(m_result.Loudness, m_plan);
        m_measuredBytes = m_progressBytes;
        m_gain = std::make_unique<TGainInspector>(m_follower.get(), m_temp.Descriptor(), m_base);
        m_copier = std::make_unique<TPieceCopier>(m_gain.get());
        m_copier->SetBase(m_base);
        return true;
    }

    // The inputs whose format differs, converted into files without a name beside the output,
    // several at once, their records made those of the converted frames; false when the job
    // ends here (stopped: the copy does not start).
    bool Convert()
    {
        if (m_plan.Conform.Inputs.empty())
            return true;
        namespace fs = std::filesystem;
        const fs::path parent = fs::path(m_output).parent_path();
        const std::string folder = parent.empty() ? std::string(".") : parent.string();
        ConversionsResultRec converted =
            ConvertInputs(m_plan, folder, m_state.Stop, [this](std::int64_t done) {
                Publish(m_measuredBytes + (m_halfCounts ? done / 2 : done));
            });
        switch (converted.Status) {
        case ConversionsStatus::Stopped:
            m_result.Status = MergeStatus::Aborted;
            return false;
        case ConversionsStatus::Failed:
            Fail(m_result, converted.FileName, MergeFailure::ConversionFailed, converted.Reason);
            return false;
        case ConversionsStatus::Done:
            break;
        }
        m_converted = std::move(converted.Files);
        for (const ConversionInfo& conversion : m_plan.Conform.Inputs) {
            m_plan.Planner->Converted(conversion.Index, *m_converted[conversion.Index],
                                      m_plan.Infos, m_plan.Walk);
            m_result.ConvertedInputs.push_back(
                {m_plan.Infos[conversion.Index].FileName, conversion.Reason});
        }
        for (std::size_t i = 0; i < m_plan.Infos.size(); ++i)
            m_result.InputBytes[i] = MergeRangeBytes(m_plan.Infos[i]);
        return true;
    }

    // The count of bytes worked through, for the front ends' progress.
    void Publish(std::int64_t bytes)
    {
        m_progressBytes = bytes;
        m_state.BytesDone.store(bytes, std::memory_order_release);
        m_state.Progress.UpdateProgress(bytes);
    }

    // With gapless seams asked for, the new frames of each seam made and the ranges cut to
    // them; false when stopped.
    bool Gapless()
    {
        if (!m_request.Gapless)
            return true;
        m_gapless = PlanGaplessSeams(m_plan, m_request.FixVBRHeader, m_state.Stop);
        ApplyGaplessSeams(m_gapless, m_plan);
        if (!StopRequested())
            return true;
        m_result.Status = MergeStatus::Aborted;
        return false;
    }

    // Writes the new frames of a gapless seam at the copy's place, seen by the frame follower as
    // bytes of the current input; false when the job ends here.
    bool WriteSpliced(const std::vector<std::uint8_t>& frames)
    {
        if (frames.empty())
            return true;
        std::vector<std::uint8_t> bytes = frames;
        // The new frames belong to the input they are written with: its gain too.
        IPieceInspector& inspector = m_gain ? static_cast<IPieceInspector&>(*m_gain)
                                            : static_cast<IPieceInspector&>(*m_follower);
        inspector.Inspect(bytes, m_outOffset);
        if (m_gain && m_gain->WriteError() != 0) {
            Fail(m_result, m_output, MergeFailure::WriteFailed, ErrorText(m_gain->WriteError()));
            return false;
        }
        if (!WriteBytesAt(m_temp.Descriptor(), bytes, m_base + m_outOffset)) {
            Fail(m_result, m_output, MergeFailure::WriteFailed, ErrorText(errno));
            return false;
        }
        m_writeBehind->Written(m_base + m_outOffset, std::ssize(bytes));
        m_outOffset += std::ssize(bytes);
        return true;
    }

    // The new frames of the gapless seam on input `index`'s `right` side (or left side).
    const std::vector<std::uint8_t>* SplicedFrames(std::size_t index, bool right) const
    {
        for (const GaplessSeamInfo& seam : m_gapless)
            if (seam.Outcome == GaplessOutcome::Applied &&
                (right ? seam.Left : seam.Right) == index)
                return right ? &seam.LeftFrames : &seam.RightFrames;
        return nullptr;
    }

    // The inputs' ranges, one after the other.
    void Copy()
    {
        FrameWalkInfo& walk = m_plan.Walk;
        m_outOffset = ReservedRoom(m_follower != nullptr, walk); // from the audio's start
        for (std::size_t index = 0; index < m_plan.Infos.size(); ++index) {
            if (StopRequested()) {
                m_result.Status = MergeStatus::Aborted;
                return;
            }
            m_state.InputIndex.store(static_cast<std::int64_t>(index), std::memory_order_release);
            // Every input is opened, also one whose range is empty: one that is gone or cannot be
            // read since it was added fails the job rather than leaving a gap. A converted one is
            // read from its converted frames.
            const bool converted = index < m_converted.size() && m_converted[index];
            TReadFile opened;
            if (!converted && !OpenInput(opened, m_plan.Infos[index].FileName, m_result))
                return;
            const TReadFile& input = converted ? *m_converted[index] : opened;
            const bool nothingCopied = m_result.BytesDone == 0;
            const std::size_t changed = m_result.ChangedInputs.size();
            if (!CheckBeforeCopy(index, input, m_plan.Planner.get(), nothingCopied, m_plan.Infos,
                                 walk, m_result))
                return;
            if (nothingCopied && m_result.ChangedInputs.size() != changed)
                m_outOffset = ReservedRoom(m_follower != nullptr, walk); // as planned again
            // A gapless seam was made from the input as it stood.
            if (m_result.ChangedInputs.size() != changed &&
                (SplicedFrames(index, true) != nullptr || SplicedFrames(index, false) != nullptr)) {
                Fail(m_result, m_plan.Infos[index].FileName, MergeFailure::ChangedSinceAnalysed);
                return;
            }
            if (!WritePause(index))
                return;
            if (m_gain)
                m_gain->StartInput(converted ? 0 : m_result.Loudness.Gains[index].Steps,
                                   m_outOffset);
            if (!CopyInput(input, index, !converted))
                return;
            m_audioCopied = m_audioCopied || MergeRangeBytes(m_plan.Infos[index]) > 0;
            ++m_result.InputsJoined;
        }
    }

    // The silent frames of the pause in front of input `index`, when it has audio and follows
    // one that had; false when the job ends here.
    bool WritePause(std::size_t index)
    {
        m_result.InputPauseTicks.resize(m_plan.Infos.size());
        if (index >= m_plan.Pauses.size() || m_plan.Pauses[index].Frames <= 0 || !m_audioCopied ||
            MergeRangeBytes(m_plan.Infos[index]) <= 0)
            return true;
        const PauseInfo& pause = m_plan.Pauses[index];
        const std::vector<std::uint8_t> frames =
            BuildSilentFrames(pause.Header, pause.Frames, m_pausePadding);
        if (!WriteBytesAt(m_temp.Descriptor(), frames, m_base + m_outOffset)) {
            Fail(m_result, m_output, MergeFailure::WriteFailed, ErrorText(errno));
            return false;
        }
        if (m_follower)
            m_follower->Pause(frames, m_outOffset);
        m_writeBehind->Written(m_base + m_outOffset, std::ssize(frames));
        m_outOffset += std::ssize(frames);
        m_result.InputPauseTicks[index] = pause.Ticks;
        return true;
    }

    // Input `index`'s range, between the new frames of its gapless seams, its bytes counted in
    // the progress when `counted`; false when the job ends here.
    bool CopyInput(const TReadFile& input, std::size_t index, bool counted)
    {
        const TMergeInfo& info = m_plan.Infos[index];
        if (m_follower)
            m_follower->StartInput(info, m_outOffset);
        if (const auto* frames = SplicedFrames(index, false); frames && !WriteSpliced(*frames))
            return false;
        std::int64_t position = info.AudioStart;
        std::int64_t remaining = MergeRangeEnd(info) - position;
        while (remaining > 0) {
            if (StopRequested()) {
                m_result.Status = MergeStatus::Aborted;
                return false;
            }
            const std::int64_t piece = std::min(remaining, MergePieceSize);
            const CopyOutcome outcome =
                m_copier->Copy(input, position, m_temp.Descriptor(), m_outOffset, piece);
            if (outcome != CopyOutcome::Ok) {
                switch (outcome) {
                case CopyOutcome::InputShrank:
                    Fail(m_result, info.FileName, MergeFailure::InputShrank);
                    break;
                case CopyOutcome::ReadFailed:
                    Fail(m_result, info.FileName, MergeFailure::ReadFailed,
                         ErrorText(m_copier->Error()));
                    break;
                case CopyOutcome::WriteFailed:
                case CopyOutcome::Ok:
                    Fail(m_result, m_output, MergeFailure::WriteFailed,
                         ErrorText(m_copier->Error()));
                    break;
                }
                return false;
            }
            m_writeBehind->Written(m_base + m_outOffset, piece);
            if (m_gain && m_gain->WriteError() != 0) {
                Fail(m_result, m_output, MergeFailure::WriteFailed,
                     ErrorText(m_gain->WriteError()));
                return false;
            }
            if (m_follower && m_follower->ReadError() != 0) {
                Fail(m_result, m_output, MergeFailure::ReadFailed,
                     ErrorText(m_follower->ReadError()));
                return false;
            }
            position += piece;
            m_outOffset += piece;
            remaining -= piece;
            m_result.BytesDone += piece;
            if (counted)
                m_progressBytes += m_halfCounts ? piece / 2 : piece;
            Publish(m_progressBytes);
        }
        if (!CheckAfterCopy(input, info, m_result))
            return false;
        if (const auto* frames = SplicedFrames(index, true); frames && !WriteSpliced(*frames))
            return false;
        if (m_follower) {
            m_follower->EndInput();
            if (m_follower->ReadError() != 0) {
                Fail(m_result, m_output, MergeFailure::ReadFailed,
                     ErrorText(m_follower->ReadError()));
                return false;
            }
            // The next input's bytes take the place of this one's tail.
            if (m_plan.Walk.DropTails && m_follower->KeptEnd() < m_outOffset) {
                m_outOffset = m_follower->KeptEnd();
                m_tailsDropped = true;
            }
        }
        return true;
    }

    // Whether the copy ended with something to put in place: the whole output, or the part
    // joined before a stop that asked to keep it. A stop once every range is copied finishes
    // the job when the part is to be kept anyway.
    bool CopyComplete()
    {
        const bool keep = KeepPartial();
        m_partial = m_result.Status == MergeStatus::Aborted && keep;
        if (m_result.Status == MergeStatus::Done && StopRequested() && !keep)
            m_result.Status = MergeStatus::Aborted;
        if (m_result.Status != MergeStatus::Done && !m_partial)
            return false; // the temporary file and the folders made for it go
        // Tails dropped last may still stand behind the audio's end.
        if (m_tailsDropped &&
            ::ftruncate(m_temp.Descriptor(), static_cast<off_t>(m_base + m_outOffset)) != 0) {
            Fail(m_result, m_output, MergeFailure::WriteFailed, ErrorText(errno));
            return false;
        }
        return true;
    }

    // The output's header frame, with the frames walked.
    bool HeaderFrame()
    {
        if (!m_follower)
            return true;
        const bool keep = KeepPartial();
        FinishHeaderFrame(m_temp.Descriptor(), m_base, m_outOffset, *m_follower, *m_copier,
                          m_plan.Walk, m_output, m_partial, keep ? std::stop_token() : m_state.Stop,
                          m_result);
        if (m_result.Status == MergeStatus::Failed)
            return false;
        if (!m_partial && StopRequested() && !keep) {
            m_result.Status = MergeStatus::Aborted;
            return false;
        }
        m_result.AudioFrames = m_follower->Walker().Frames();
        m_result.InputEndTicks = m_follower->TakeEndTicks();
        m_result.ReservoirMended = m_follower->TakeMendedFrames();
        return true;
    }

    // The tags, then the output flushed to the disk.
    bool Tags()
    {
        MergeFailureRec failure =
            WriteOutputTags(m_temp, m_base, m_outOffset, m_request, m_plan, m_result.InputEndTicks);
        if (failure.Code != MergeFailure::None) {
            Fail(m_result, m_output, std::move(failure));
            return false;
        }
        if (!KeepPartial() && StopRequested()) {
            m_result.Status = MergeStatus::Aborted;
            return false;
        }
        struct stat st {};
        if (::fstat(m_temp.Descriptor(), &st) == 0)
            m_result.OutputBytes = static_cast<std::int64_t>(st.st_size);
        m_writeBehind.reset();
        if (!m_temp.Finish()) {
            Fail(m_result, m_output, MergeFailure::WriteFailed, m_temp.ErrorText());
            return false;
        }
        return true;
    }

    // The CUE sheet is made ready before the output is put in place, so a sheet that cannot be
    // written leaves both names as they were.
    bool CueSheet()
    {
        m_withCue = m_request.CreateCue && !m_partial;
        if (!m_withCue) {
            m_cue.Discard();
            return true;
        }
        // With the frames walked, every track starts where the frames before it end, as the
        // chapters do.
        TCueSheet sheet = m_plan.CueSheet;
        if (m_follower)
            sheet.TimeByEnds(m_result.InputEndTicks, TicksPerSecond);
        sheet.SetPregaps(m_result.InputPauseTicks, TicksPerSecond);
        const std::string cueText = sheet.Text();
        const auto* text = reinterpret_cast<const std::uint8_t*>(cueText.data());
        if (!m_cue.Append(std::span<const std::uint8_t>(text, cueText.size())) || !m_cue.Finish()) {
            Fail(m_result, CueFileName(m_output), MergeFailure::CannotWriteCueSheet,
                 m_cue.ErrorText());
            return false;
        }
        return true;
    }

    // The output, then its CUE sheet, put in place.
    void Commit()
    {
        // The front end may hold the output back until it has seen the end; a stop asked for
        // until then is still obeyed, with a keep asked for meanwhile.
        m_state.Progress.ReadyToCommit(m_state.WorkerId, m_state.Stop);
        if (!KeepPartial() && StopRequested()) {
            m_result.Status = MergeStatus::Aborted;
            return;
        }
        // Merges to the same output commit one after the other, each its output and its sheet,
        // so the two names always hold a pair of one merge. The old sheet goes before the output
        // is replaced, so no sheet ever stands beside an output it was not made for: between the
        // two commits the new output stands alone.
        const TFolderLock lock = m_temp.LockFolder();
        if (m_withCue && !m_cue.RemoveTarget()) {
            Fail(m_result, CueFileName(m_output), MergeFailure::CannotReplaceCueSheet,
                 m_cue.ErrorText());
            return;
        }
        if (!m_temp.Commit()) {
            MergeFailureRec failure = CommitFailure(m_temp, false);
            failure.NoCueSheetWritten = m_withCue && m_temp.Problem() != CommitProblem::None;
            Fail(m_result, m_output, std::move(failure));
            return;
        }
        m_folders.Keep();
        m_result.OutputCreated = true;
        m_result.PartialKept = m_partial;
        if (m_withCue && !m_cue.Commit())
            Fail(m_result, CueFileName(m_output), CommitFailure(m_cue, true));
    }

    const MergeRequestRec& m_request;
    const std::string& m_output;
    const WorkerStateRec& m_state;
    MergeResult& m_result;
    MergePlan m_plan;
    std::int64_t m_base = 0; // the audio starts behind room for the ID3v2 tag
    TCreatedFolders m_folders;
    TFileReplacement m_temp;
    TFileReplacement m_cue;
    std::optional<TWriteBehind> m_writeBehind; // after m_temp: it goes before the descriptor
    std::unique_ptr<TFrameFollower> m_follower;
    std::unique_ptr<TGainInspector> m_gain; // with loudness matching: in front of the follower
    std::unique_ptr<TPieceCopier> m_copier;
    std::int64_t m_outOffset = 0;     // behind the audio copied so far, from the audio's start
    std::int64_t m_progressBytes = 0; // published: input bytes converted or copied
    // The converted frames of each input that was converted (null for the others).
    std::vector<std::unique_ptr<TReadFile>> m_converted;
    std::vector<GaplessSeamInfo> m_gapless; // with MergeRequestRec::Gapless
    bool m_tailsDropped = false;
    // An input with audio has been copied; the padding the pauses' frames owe, carried across.
    bool m_audioCopied = false;
    std::uint32_t m_pausePadding = 0;
    bool m_halfCounts = false;        // measured and copied: each counts half of its bytes
    std::int64_t m_measuredBytes = 0; // published for the measure
    bool m_partial = false;           // stopped, and the part joined so far goes in place
    bool m_withCue = false;
};

} // namespace

TThreadMerge::TThreadMerge(MergeRequestRec request, IMergeProgress& progress)
    : m_request(std::move(request)), m_progress(progress), m_id(NextWorkerId.fetch_add(1)),
      m_thread([this](std::stop_token stop) { Execute(std::move(stop)); })
{
}

TThreadMerge::~TThreadMerge()
{
    Terminate();
    Join();
}

void TThreadMerge::Terminate()
{
    m_thread.request_stop();
}

void TThreadMerge::TerminateKeepingPartial()
{
    m_keepPartial.store(true);
    m_thread.request_stop();
}

void TThreadMerge::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TThreadMerge::Execute(std::stop_token stop)
{
    try {
        const WorkerStateRec state{m_progress, m_id,         m_keepPartial, m_bytesDone,
                                   m_totalKiB, m_inputIndex, stop};
        TMergeRun(m_request, state, m_result).Run();
    } catch (...) {
        // Only an allocation can throw in here; the descriptors have been closed on the way out.
        m_result.Status = MergeStatus::Failed;
        m_result.FileName = m_request.OutputName;
        m_result.Failure = MakeFailure(MergeFailure::OutOfMemory);
        m_result.Reason = FailureText(m_result.Failure);
    }
    const std::uint64_t id = m_id;
    IMergeProgress& progress = m_progress;
    m_finished.store(true);
    // The last act: the owner may destroy this object as soon as it has seen the completion.
    progress.MergeDone(id);
}

} // namespace varnholt
