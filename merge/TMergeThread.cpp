#include "merge/TMergeThread.h"

#include "formats/FileAccess.h"
#include "formats/FileReplacement.h"
#include "formats/FrameWalker.h"
#include "formats/VBRFrame.h"
#include "merge/OutputNames.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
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

// Starts written bytes on their way to the disk from a thread of its own, so that the flush
// before the rename finds little left to write and the copy never waits while the kernel queues
// the pages. A file system that cannot do this is flushed at the end all the same. Must go
// before the descriptor is closed.
class TWriteBehind {
public:
    explicit TWriteBehind(int fd) : m_fd(fd), m_thread([this](std::stop_token stop) { Run(stop); })
    {
    }

    // `length` bytes at `offset` have been written.
    void Written(std::int64_t offset, std::int64_t length)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_end <= m_start) {
                m_start = offset;
                m_end = offset + length;
            } else {
                m_start = std::min(m_start, offset);
                m_end = std::max(m_end, offset + length);
            }
        }
        m_wake.notify_one();
    }

private:
    void Run(const std::stop_token& stop)
    {
        // Only whole pages: one whose end is still to be written would be written twice.
        const auto wholePages = [this] { return m_end / PageSize * PageSize; };
        std::unique_lock lock(m_mutex);
        while (m_wake.wait(lock, stop, [&] { return wholePages() > m_start; })) {
            const std::int64_t start = m_start;
            const std::int64_t end = wholePages();
            m_start = end;
            lock.unlock();
            ::sync_file_range(m_fd, static_cast<off_t>(start), static_cast<off_t>(end - start),
                              SYNC_FILE_RANGE_WRITE);
            lock.lock();
        }
    }

    static constexpr std::int64_t PageSize = 4096;

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::int64_t m_start = 0; // the bytes written since the last hand-over: [m_start, m_end)
    std::int64_t m_end = 0;
    std::jthread m_thread; // last: it stops and is joined before the rest goes
};

enum class CopyOutcome { Ok, InputShrank, ReadFailed, WriteFailed };

// Looks at each piece of a read/write copy between its read and its write.
class IPieceInspector {
public:
    virtual ~IPieceInspector() = default;
    virtual void Inspect(std::span<const std::uint8_t> piece, std::int64_t outOffset) = 0;
};

// Copies pieces of an input to the output at explicit 64-bit offsets, through memory. Holds at
// most one piece in memory: the buffer, allocated once per job on first use.
class TPieceCopier {
public:
    // Every piece read is shown to `inspector` (when given) before it is written.
    explicit TPieceCopier(IPieceInspector* inspector = nullptr) : m_inspector(inspector) {}

    // Copies `count` bytes (at most one piece) from `inOffset` of the input to `outOffset` of the
    // output. On a failure Error() holds the errno value (0 for a shrunken input).
    CopyOutcome Copy(const TReadFile& input, std::int64_t inOffset, int output,
                     std::int64_t outOffset, std::int64_t count)
    {
        m_error = 0;
        const std::span<std::uint8_t> piece = Buffer(count);
        const std::int64_t got = input.ReadAt(inOffset, piece);
        if (got < 0) {
            m_error = errno;
            return CopyOutcome::ReadFailed;
        }
        if (got < count)
            return CopyOutcome::InputShrank;
        if (m_inspector != nullptr)
            m_inspector->Inspect(piece, outOffset);
        return Write(output, piece, outOffset) ? CopyOutcome::Ok : CopyOutcome::WriteFailed;
    }

    int Error() const { return m_error; }

    // The output's audio starts this many bytes into the file (behind room for the ID3v2 tag);
    // every output offset given to the copier counts from there.
    void SetBase(std::int64_t base) { m_base = base; }

    // Moves the first `count` bytes of the output `by` bytes up, last piece first; the bytes in
    // front keep their old content. Ok or WriteFailed/ReadFailed (Error() set).
    CopyOutcome MoveUp(int output, std::int64_t count, std::int64_t by, const std::stop_token& stop)
    {
        std::int64_t end = count;
        while (end > 0) {
            if (stop.stop_requested())
                return CopyOutcome::Ok;
            const std::int64_t piece = std::min(end, MergePieceSize);
            const std::int64_t start = end - piece;
            const std::span<std::uint8_t> bytes = Buffer(piece);
            const std::int64_t got = ReadBytesAt(output, bytes, m_base + start);
            if (got != piece) {
                // Nothing shrinks the output: a short read of it counts as an I/O error.
                m_error = got < 0 ? errno : EIO;
                return CopyOutcome::ReadFailed;
            }
            if (!Write(output, bytes, start + by))
                return CopyOutcome::WriteFailed;
            end = start;
        }
        return CopyOutcome::Ok;
    }

private:
    // The buffer's first `count` bytes (at most one piece).
    std::span<std::uint8_t> Buffer(std::int64_t count)
    {
        if (!m_buffer)
            m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(
                static_cast<std::size_t>(MergePieceSize));
        return {m_buffer.get(), static_cast<std::size_t>(count)};
    }

    // Writes `bytes` at `outOffset`; false with Error() set otherwise.
    bool Write(int output, std::span<const std::uint8_t> bytes, std::int64_t outOffset)
    {
        if (WriteBytesAt(output, bytes, m_base + outOffset))
            return true;
        m_error = errno;
        return false;
    }

    IPieceInspector* m_inspector;
    std::int64_t m_base = 0;
    int m_error = 0;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

void Fail(MergeResult& result, const std::string& fileName, std::string reason)
{
    result.Status = MergeStatus::Failed;
    result.FileName = fileName;
    result.Reason = std::move(reason);
}

// The folders a job creates for its output, removed again (when still empty) unless kept.
class TCreatedFolders {
public:
    TCreatedFolders() = default;
    ~TCreatedFolders()
    {
        if (m_kept)
            return;
        // Deepest first; a folder that is not empty stays.
        for (const auto& folder : m_folders) {
            std::error_code ec;
            std::filesystem::remove(folder, ec);
        }
    }
    TCreatedFolders(const TCreatedFolders&) = delete;
    TCreatedFolders& operator=(const TCreatedFolders&) = delete;

    // Creates the missing folders of `folder`; false with `ec` set otherwise.
    bool Create(const std::filesystem::path& folder, std::error_code& ec)
    {
        namespace fs = std::filesystem;
        for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            m_folders.push_back(p);
            if (p == p.parent_path())
                break;
        }
        fs::create_directories(folder, ec);
        return !ec;
    }
    void Keep() { m_kept = true; }

private:
    std::vector<std::filesystem::path> m_folders; // deepest first
    bool m_kept = false;
};

// Checks the output's name before anything is written: the output, the CUE sheet and the inputs
// are different files, and an existing output or CUE sheet is a regular file (or a link to one,
// or a link that leads to no file) (CheckOutputNames). Creates
// missing folders and the temporary files of the output and, when asked, of the CUE sheet, so
// that what both names lead to is settled before the copy, and removes the temporary files that
// ended runs left in the output's folder. False with `result` saying why.
bool CreateOutput(const std::string& outputName, const std::vector<TMergeInfo>& infos,
                  const MergeOutputRec& outputRec, TCreatedFolders& folders, TFileReplacement& temp,
                  TFileReplacement& cue, MergeResult& result)
{
    namespace fs = std::filesystem;
    std::vector<std::string> inputNames;
    inputNames.reserve(infos.size());
    for (const auto& info : infos)
        inputNames.push_back(info.FileName);
    if (const auto refusal = CheckOutputNames(outputName, outputRec.CueName, inputNames)) {
        Fail(result, refusal->FileName, OutputRefusalText(*refusal));
        return false;
    }

    std::error_code ec;
    const fs::path folder = fs::path(outputName).parent_path();
    if (!folder.empty() && !folders.Create(folder, ec)) {
        Fail(result, folder.string(), "cannot create folder: " + ec.message());
        return false;
    }
    const ExistingRule rule =
        outputRec.ReplaceExisting ? ExistingRule::Replace : ExistingRule::KeepExisting;
    if (!temp.Create(outputName, LinkRule::FollowTrusted, rule)) {
        Fail(result, outputName, "cannot create: " + temp.ErrorText());
        return false;
    }
    if (!outputRec.CueName.empty() &&
        !cue.Create(outputRec.CueName, LinkRule::FollowTrusted, rule)) {
        Fail(result, outputRec.CueName, "cannot write the CUE sheet: " + cue.ErrorText());
        return false;
    }
    result.RemovedTempFiles = temp.RemoveStaleTempFiles();
    return true;
}

// Why a commit of `name` failed, for the result; a problem keeps the new content beside it
// under a free name. `what` is "the merged output" or "the CUE sheet".
std::string CommitFailure(TFileReplacement& file, const std::string& what)
{
    const CommitProblem problem = file.Problem();
    if (problem == CommitProblem::None) {
        if (file.Error() == ESTALE)
            return "its folder was moved or replaced while merging; " + what + " was removed";
        return "cannot put " + what + " in place: " + file.ErrorText();
    }
    const std::string happened =
        problem == CommitProblem::Appeared ? "appeared while merging" : "changed while merging";
    std::string kept;
    if (file.KeepBeside(kept))
        return happened + "; " + what + " is kept as " + kept;
    return happened + "; " + what + " was removed";
}

// Opens an input without waiting (a FIFO put in its place fails at once) and accepts only a
// regular file. False, with `result` saying why, otherwise.
bool OpenInput(TReadFile& input, const std::string& fileName, MergeResult& result)
{
    if (input.Open(fileName))
        return true;
    Fail(result, fileName,
         input.WrongKind() ? std::string("not a regular file")
                           : "cannot open: " + ErrorText(input.Error()));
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
        Fail(result, fileName, "changed since it was analysed");
        return false;
    }
    const bool hadAudio = MergeRangeEnd(info) > info.AudioStart;
    planner->Replan(index, input, nothingCopied, infos, walk);
    result.ChangedInputs.push_back(fileName);
    if (hadAudio && MergeRangeEnd(infos[index]) <= infos[index].AudioStart) {
        Fail(result, fileName, "changed since it was analysed; no MPEG audio found in it now");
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
        Fail(result, info.FileName, "read failed: " + ErrorText(errno));
        return false;
    }
    if (now.SameContent(input.Identity()))
        return true;
    Fail(result, info.FileName,
         now.Size < input.Identity().Size ? "input shrank" : "changed while it was copied");
    return false;
}

// Follows the frames of a read/write copy: walks them, keeps a copy of the first input's header
// frame, and carries the CRC-16 of the audio from input to input, computing it only for inputs
// that do not give it. With tails dropped, an input's CRC covers only the bytes up to its last
// whole frame: bytes that became certain after their piece was written are read back from the
// output (a frame across a piece's end, junk between frames).
class TFrameFollower final : public IPieceInspector {
public:
    TFrameFollower(const FrameWalkInfo& walk, int output, std::int64_t base)
        : m_walk(walk), m_output(output), m_base(base)
    {
    }

    // A new input whose bytes go to `outOffset` on.
    void StartInput(const TMergeInfo& info, std::int64_t outOffset)
    {
        m_walker.StartInput();
        m_info = &info;
        m_headerLeft = std::max<std::int64_t>(info.HeaderFrameLength, 0);
        m_keepHeader = m_walk.HeaderMode == HeaderFrameMode::KeepFirst && m_headerLeft > 0 &&
                       m_headerFrame.empty();
        m_computeCRC = m_walk.MusicCRC && !info.MusicCRCKnown;
        m_inputCRC = 0;
        m_inputBytes = 0;
        m_inputStart = outOffset;
        m_fedEnd = outOffset;
        m_crcStart = outOffset + m_headerLeft;
        m_crcEnd = m_crcStart;
    }

    void Inspect(std::span<const std::uint8_t> piece, std::int64_t outOffset) override
    {
        m_fedEnd = outOffset + std::ssize(piece);
        if (m_headerLeft > 0) {
            const auto take =
                static_cast<std::size_t>(std::min<std::int64_t>(m_headerLeft, std::ssize(piece)));
            if (m_keepHeader)
                m_headerFrame.insert(m_headerFrame.end(), piece.begin(),
                                     piece.begin() + static_cast<std::ptrdiff_t>(take));
            piece = piece.subspan(take);
            outOffset += static_cast<std::int64_t>(take);
            m_headerLeft -= static_cast<std::int64_t>(take);
        }
        m_walker.Feed(piece, outOffset);
        m_inputBytes += piece.size();
        if (!m_computeCRC)
            return;
        if (m_walk.DropTails)
            AddToCRC(m_walker.WholeFramesEnd(), piece, outOffset);
        else
            AddToCRC(outOffset + std::ssize(piece), piece, outOffset);
    }

    void EndInput()
    {
        m_walker.EndInput();
        m_endTicks.push_back(m_walker.Ticks());
        if (m_walk.DropTails && KeptEnd() < m_fedEnd && m_walk.MusicCRC && !m_computeCRC) {
            // The CRC the input gives counts bytes that are left out.
            m_computeCRC = true;
            m_inputCRC = 0;
            m_crcEnd = m_crcStart;
        }
        if (m_computeCRC && m_walk.DropTails)
            AddToCRC(KeptEnd(), {}, m_fedEnd);
        if (m_walk.MusicCRC) {
            const std::uint16_t crc =
                m_info->MusicCRCKnown && !m_computeCRC ? m_info->MusicCRC : m_inputCRC;
            const std::uint64_t bytes = m_computeCRC && m_walk.DropTails
                                            ? static_cast<std::uint64_t>(m_crcEnd - m_crcStart)
                                            : m_inputBytes;
            m_musicCRC = Crc16Combine(m_musicCRC, crc, bytes);
        }
    }

    // The output offset behind the bytes of the current input that are kept when tails are
    // dropped: its last whole frame, or its header frame, or nothing. Valid after EndInput.
    std::int64_t KeptEnd() const
    {
        const std::int64_t headerEnd = std::min(m_crcStart, m_fedEnd);
        return std::max({m_walker.WholeFramesEnd(), headerEnd, m_inputStart});
    }

    // The error of a failed read back from the output, 0 when none failed.
    int ReadError() const { return m_readError; }

    const TFrameWalker& Walker() const { return m_walker; }
    std::vector<std::uint8_t>& HeaderFrame() { return m_headerFrame; }
    std::uint16_t MusicCRC() const { return m_musicCRC; }
    std::vector<std::int64_t> TakeEndTicks() { return std::move(m_endTicks); }

private:
    // Extends the input's CRC up to output offset `end`: from `piece` (standing at `pieceOffset`)
    // where it holds the bytes, read back from the output before it.
    void AddToCRC(std::int64_t end, std::span<const std::uint8_t> piece, std::int64_t pieceOffset)
    {
        std::array<std::uint8_t, 4096> buffer{};
        while (m_crcEnd < end && m_crcEnd < pieceOffset && m_readError == 0) {
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(std::min(end, pieceOffset) - m_crcEnd, std::ssize(buffer)));
            const std::int64_t got =
                ReadBytesAt(m_output, std::span(buffer.data(), want), m_base + m_crcEnd);
            if (got < 0) {
                m_readError = errno;
                return;
            }
            m_inputCRC =
                Crc16(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)),
                      m_inputCRC);
            m_crcEnd += got;
            if (got < static_cast<std::int64_t>(want)) {
                m_readError = EIO; // the output came up short
                return;
            }
        }
        if (m_crcEnd >= end || m_crcEnd < pieceOffset)
            return;
        const auto from = static_cast<std::size_t>(m_crcEnd - pieceOffset);
        const auto to =
            static_cast<std::size_t>(std::min<std::int64_t>(end - pieceOffset, std::ssize(piece)));
        if (to > from) {
            m_inputCRC = Crc16(piece.subspan(from, to - from), m_inputCRC);
            m_crcEnd = pieceOffset + static_cast<std::int64_t>(to);
        }
    }

    const FrameWalkInfo& m_walk;
    int m_output;
    std::int64_t m_base;
    const TMergeInfo* m_info = nullptr;
    TFrameWalker m_walker;
    std::int64_t m_headerLeft = 0;
    bool m_keepHeader = false;
    std::vector<std::uint8_t> m_headerFrame;
    bool m_computeCRC = false;
    std::uint16_t m_inputCRC = 0;
    std::uint64_t m_inputBytes = 0;
    std::uint16_t m_musicCRC = 0;
    std::vector<std::int64_t> m_endTicks;
    std::int64_t m_inputStart = 0; // output offsets of the current input: its first byte,
    std::int64_t m_fedEnd = 0;     // behind its last byte inspected,
    std::int64_t m_crcStart = 0;   // behind its header frame,
    std::int64_t m_crcEnd = 0;     // behind the bytes in m_inputCRC
    int m_readError = 0;
};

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
    figures.EncoderPadding = walk.EncoderPadding;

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
                 (moved == CopyOutcome::ReadFailed ? "read failed: " : "write failed: ") +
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
        Fail(result, outputName, "write failed: " + ErrorText(errno));
}

// A chapter time: milliseconds, held by the frame's 32-bit field.
std::uint32_t MsField(std::int64_t ticks)
{
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(TicksToMs(ticks), 0, std::numeric_limits<std::uint32_t>::max()));
}

// The ID3v2 tag the output gets: the fields, and with chapters one per title of `endTicks`
// (the inputs joined so far), padded to `length` when it comes out shorter. Its front empty when
// it does not fit into `length` bytes.
TagPiecesRec OutputID3v2Pieces(const MergeOutputRec& output,
                               const std::vector<std::int64_t>& endTicks, std::size_t length)
{
    TID3v2 tag = output.ID3v2Tag; // the pictures' data is shared, not copied
    if (output.AddChapters) {
        std::vector<ChapterInfo> chapters;
        std::int64_t startTicks = 0;
        for (std::size_t i = 0; i < endTicks.size() && i < output.ChapterTitles.size(); ++i) {
            chapters.push_back(
                ChapterInfo{output.ChapterTitles[i], MsField(startTicks), MsField(endTicks[i])});
            startTicks = endTicks[i];
        }
        tag.SetChapters(std::move(chapters));
    }
    TagPiecesRec pieces = tag.NewTagPieces();
    if (pieces.Length() != length && !PadTagPieces(pieces, length))
        pieces.Front.clear();
    return pieces;
}

// The length of the ID3v2 tag before the copy: the chapter times do not change it. 0 when no
// ID3v2 tag is asked for; -1 when the tag cannot be written.
std::int64_t ReservedTagLength(const MergeOutputRec& output)
{
    if ((output.Tags & TagFlagID3v2) == 0)
        return 0;
    TID3v2 tag = output.ID3v2Tag;
    std::vector<ChapterInfo> chapters;
    if (output.AddChapters) {
        for (const auto& title : output.ChapterTitles)
            chapters.push_back(ChapterInfo{title, 0, 0});
        tag.SetChapters(std::move(chapters));
    }
    const TagPiecesRec pieces = tag.NewTagPieces();
    return pieces.Front.empty() ? -1 : static_cast<std::int64_t>(pieces.Length());
}

// Appends the ID3v1 tag behind `audioLength` bytes of audio (which start at `base`) and writes
// the ID3v2 tag in front, as the output options ask. As the tag writers do on a finished file,
// the ID3v1 tag takes the place of a tag block ("TAG") already at the end of the audio.
bool WriteTags(TFileReplacement& temp, std::int64_t base, std::int64_t audioLength,
               const MergeOutputRec& output, const std::vector<std::int64_t>& endTicks,
               const std::string& outputName, MergeResult& result)
{
    if ((output.Tags & TagFlagID3v1) != 0) {
        constexpr auto tagSize = static_cast<std::int64_t>(ID3v1TagSize);
        std::int64_t at = base + audioLength;
        if (audioLength >= tagSize) {
            std::array<std::uint8_t, 3> head{};
            if (ReadBytesAt(temp.Descriptor(), head, at - tagSize) == std::ssize(head) &&
                head == std::array<std::uint8_t, 3>{'T', 'A', 'G'})
                at -= tagSize;
        }
        const auto block = output.ID3v1Tag.BuildBlock();
        if (!temp.WriteAt(block, at)) {
            Fail(result, outputName, "cannot write the ID3v1 tag: " + temp.ErrorText());
            return false;
        }
    }
    if ((output.Tags & TagFlagID3v2) != 0) {
        const TagPiecesRec tag =
            OutputID3v2Pieces(output, endTicks, static_cast<std::size_t>(base));
        if (tag.Front.empty()) {
            Fail(result, outputName, "cannot write the ID3v2 tag: it does not fit");
            return false;
        }
        std::int64_t at = 0;
        if (!WriteTagPieces(tag, [&temp, &at](Bytes piece) {
                if (!temp.WriteAt(piece, at))
                    return false;
                at += static_cast<std::int64_t>(piece.size());
                return true;
            })) {
            Fail(result, outputName, "cannot write the ID3v2 tag: " + temp.ErrorText());
            return false;
        }
    }
    return true;
}

// The copy of one job. Ends at the first failure: the failed input is not tried again and the
// inputs after it are not copied, so no range is ever written twice. Nothing is put in place
// unless the whole output (or, when asked, the part joined before a stop) is complete.
void RunMerge(const std::string& outputName, std::vector<TMergeInfo>& infos,
              IMergeProgress& progress, FrameWalkInfo& walk, const MergeOutputRec& outputRec,
              IInputPlanner* planner, const std::atomic<bool>& keepPartial,
              std::atomic<std::int64_t>& published, std::uint64_t workerId,
              const std::stop_token& stop, MergeResult& result)
{
    const std::int64_t base = ReservedTagLength(outputRec);
    if (base < 0) {
        Fail(result, outputName, "cannot write the ID3v2 tag: it is too large");
        return;
    }
    TCreatedFolders folders;
    TFileReplacement temp;
    TFileReplacement cue;
    if (!CreateOutput(outputName, infos, outputRec, folders, temp, cue, result))
        return;
    const int output = temp.Descriptor();
    std::optional<TWriteBehind> writeBehind(std::in_place, output);

    std::unique_ptr<TFrameFollower> follower;
    if (walk.WalkFrames)
        follower = std::make_unique<TFrameFollower>(walk, output, base);
    TPieceCopier copier(follower.get());
    copier.SetBase(base);
    std::int64_t outOffset = ReservedRoom(follower != nullptr, walk); // from the audio's start
    bool tailsDropped = false;
    for (std::size_t index = 0; index < infos.size(); ++index) {
        if (stop.stop_requested()) {
            result.Status = MergeStatus::Aborted;
            break;
        }
        // Every input is opened, also one whose range is empty: one that is gone or cannot be
        // read since it was added fails the job rather than leaving a gap.
        TReadFile input;
        if (!OpenInput(input, infos[index].FileName, result))
            break;
        const bool nothingCopied = result.BytesDone == 0;
        const std::size_t changed = result.ChangedInputs.size();
        if (!CheckBeforeCopy(index, input, planner, nothingCopied, infos, walk, result))
            break;
        if (nothingCopied && result.ChangedInputs.size() != changed)
            outOffset = ReservedRoom(follower != nullptr, walk); // as planned again
        const TMergeInfo& info = infos[index];
        if (follower)
            follower->StartInput(info, outOffset);
        std::int64_t position = info.AudioStart;
        std::int64_t remaining = MergeRangeEnd(info) - position;
        while (remaining > 0) {
            if (stop.stop_requested()) {
                result.Status = MergeStatus::Aborted;
                break;
            }
            const std::int64_t piece = std::min(remaining, MergePieceSize);
            const CopyOutcome outcome = copier.Copy(input, position, output, outOffset, piece);
            if (outcome != CopyOutcome::Ok) {
                switch (outcome) {
                case CopyOutcome::InputShrank:
                    Fail(result, info.FileName, "input shrank");
                    break;
                case CopyOutcome::ReadFailed:
                    Fail(result, info.FileName, "read failed: " + ErrorText(copier.Error()));
                    break;
                case CopyOutcome::WriteFailed:
                case CopyOutcome::Ok:
                    Fail(result, outputName, "write failed: " + ErrorText(copier.Error()));
                    break;
                }
                break;
            }
            writeBehind->Written(base + outOffset, piece);
            if (follower && follower->ReadError() != 0) {
                Fail(result, outputName, "read failed: " + ErrorText(follower->ReadError()));
                break;
            }
            position += piece;
            outOffset += piece;
            remaining -= piece;
            result.BytesDone += piece;
            published.store(result.BytesDone, std::memory_order_release);
            progress.UpdateProgress(result.BytesDone);
        }
        if (result.Status != MergeStatus::Done || !CheckAfterCopy(input, info, result))
            break;
        if (follower) {
            follower->EndInput();
            if (follower->ReadError() != 0) {
                Fail(result, outputName, "read failed: " + ErrorText(follower->ReadError()));
                break;
            }
            // The next input's bytes take the place of this one's tail.
            if (walk.DropTails && follower->KeptEnd() < outOffset) {
                outOffset = follower->KeptEnd();
                tailsDropped = true;
            }
        }
        ++result.InputsJoined;
    }

    // A stop once every range is copied finishes the job when the part is to be kept anyway.
    const bool keep = keepPartial.load();
    const bool partial = result.Status == MergeStatus::Aborted && keep;
    if (result.Status == MergeStatus::Done && stop.stop_requested() && !keep)
        result.Status = MergeStatus::Aborted;
    if (result.Status != MergeStatus::Done && !partial)
        return; // the temporary file and the folders made for it go

    // Tails dropped last may still stand behind the audio's end.
    if (tailsDropped && ::ftruncate(output, static_cast<off_t>(base + outOffset)) != 0) {
        Fail(result, outputName, "write failed: " + ErrorText(errno));
        return;
    }
    if (follower) {
        FinishHeaderFrame(output, base, outOffset, *follower, copier, walk, outputName, partial,
                          keep ? std::stop_token() : stop, result);
        if (result.Status == MergeStatus::Failed)
            return;
        if (!partial && stop.stop_requested() && !keep) {
            result.Status = MergeStatus::Aborted;
            return;
        }
        result.AudioFrames = follower->Walker().Frames();
        result.InputEndTicks = follower->TakeEndTicks();
    }
    if (!WriteTags(temp, base, outOffset, outputRec, result.InputEndTicks, outputName, result))
        return;
    if (!keep && stop.stop_requested()) {
        result.Status = MergeStatus::Aborted;
        return;
    }
    writeBehind.reset();
    if (!temp.Finish()) {
        Fail(result, outputName, "write failed: " + temp.ErrorText());
        return;
    }

    // The CUE sheet is made ready before the output is put in place, so a sheet that cannot be
    // written leaves both names as they were.
    const bool withCue = !outputRec.CueName.empty() && !partial;
    if (withCue) {
        // With the frames walked, every track starts where the frames before it end, as the
        // chapters do.
        TCueSheet sheet = outputRec.CueSheet;
        if (follower)
            sheet.TimeByEnds(result.InputEndTicks, TicksPerSecond);
        const std::string cueText = sheet.Text();
        const auto* text = reinterpret_cast<const std::uint8_t*>(cueText.data());
        if (!cue.Append(std::span<const std::uint8_t>(text, cueText.size())) || !cue.Finish()) {
            Fail(result, outputRec.CueName, "cannot write the CUE sheet: " + cue.ErrorText());
            return;
        }
    } else {
        cue.Discard();
    }
    // The front end may hold the output back until it has seen the end; a stop asked for until
    // then is still obeyed, with a keep asked for meanwhile.
    progress.ReadyToCommit(workerId, stop);
    if (!keepPartial.load() && stop.stop_requested()) {
        result.Status = MergeStatus::Aborted;
        return;
    }
    // Merges to the same output commit one after the other, each its output and its sheet, so
    // the two names always hold a pair of one merge. The old sheet goes before the output is
    // replaced, so no sheet ever stands beside an output it was not made for: between the two
    // commits the new output stands alone.
    const TFolderLock lock = temp.LockFolder();
    if (withCue && !cue.RemoveTarget()) {
        Fail(result, outputRec.CueName, "cannot replace the CUE sheet: " + cue.ErrorText());
        return;
    }
    if (!temp.Commit()) {
        std::string reason = CommitFailure(temp, "the merged output");
        if (withCue && temp.Problem() != CommitProblem::None)
            reason += " (no CUE sheet written)";
        Fail(result, outputName, std::move(reason));
        return;
    }
    folders.Keep();
    result.OutputCreated = true;
    result.PartialKept = partial;
    if (withCue && !cue.Commit())
        Fail(result, outputRec.CueName, CommitFailure(cue, "the CUE sheet"));
}

} // namespace

std::int64_t MergeRangeEnd(const TMergeInfo& info)
{
    const std::int64_t end =
        info.HasID3v1 ? info.FileLength - info.Lyrics3Size - static_cast<std::int64_t>(ID3v1TagSize)
                      : info.FileLength;
    // The APE tag stands in front of the Lyrics3 block, so a copied block keeps it in the range.
    const bool apeAtEnd = info.HasID3v1 || info.Lyrics3Size == 0;
    return apeAtEnd ? end - info.APEv2Size : end;
}

TThreadMerge::TThreadMerge(std::string outputName, std::vector<TMergeInfo> infos,
                           IMergeProgress& progress)
    : m_outputName(std::move(outputName)), m_infos(std::move(infos)), m_progress(progress),
      m_id(NextWorkerId.fetch_add(1)),
      m_thread([this](std::stop_token stop) { Execute(std::move(stop)); })
{
}

TThreadMerge::TThreadMerge(std::string outputName, std::vector<TMergeInfo> infos,
                           IMergeProgress& progress, const FrameWalkInfo& walk)
    : m_outputName(std::move(outputName)), m_infos(std::move(infos)), m_progress(progress),
      m_walk(walk), m_id(NextWorkerId.fetch_add(1)),
      m_thread([this](std::stop_token stop) { Execute(std::move(stop)); })
{
}

TThreadMerge::TThreadMerge(std::string outputName, std::vector<TMergeInfo> infos,
                           IMergeProgress& progress, const FrameWalkInfo& walk,
                           MergeOutputRec output, std::unique_ptr<IInputPlanner> planner)
    : m_outputName(std::move(outputName)), m_infos(std::move(infos)), m_progress(progress),
      m_walk(walk), m_output(std::move(output)), m_planner(std::move(planner)),
      m_id(NextWorkerId.fetch_add(1)),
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
        RunMerge(m_outputName, m_infos, m_progress, m_walk, m_output, m_planner.get(),
                 m_keepPartial, m_bytesDone, m_id, stop, m_result);
    } catch (...) {
        // Only an allocation can throw in here; the descriptors have been closed on the way out.
        m_result.Status = MergeStatus::Failed;
        m_result.FileName = m_outputName;
        m_result.Reason = "out of memory";
    }
    const std::uint64_t id = m_id;
    IMergeProgress& progress = m_progress;
    m_finished.store(true);
    // The last act: the owner may destroy this object as soon as it has seen the completion.
    progress.MergeDone(id);
}

} // namespace varnholt
