#include "merge/TMergeThread.h"

#include "formats/VBRFrame.h"
#include "merge/FrameWalker.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <limits>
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

// An open file descriptor, closed when the object goes.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : m_fd(fd) {}
    ~TFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    TFileDescriptor(TFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    TFileDescriptor& operator=(TFileDescriptor&&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Get() const { return m_fd; }
    // Closes now; false (errno set) when the close reported an error, such as a deferred write
    // error of the file system.
    bool Close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

enum class CopyOutcome { Ok, InputShrank, ReadFailed, WriteFailed, CopyFailed };

// Looks at each piece of a read/write copy between its read and its write.
class IPieceInspector {
public:
    virtual ~IPieceInspector() = default;
    virtual void Inspect(std::span<const std::uint8_t> piece, std::int64_t outOffset) = 0;
};

// Errors by which the kernel says it will not copy between these two files (other file
// systems, unsupported file kinds, a sandbox without the call); read and write still work.
bool KernelRefusesCopy(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EPERM || error == EBADF;
}

bool IsOutputError(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

// Copies pieces of an input to the output at explicit 64-bit offsets. Holds at most one piece
// in memory: the read/write buffer, allocated once per job on first use.
class TPieceCopier {
public:
    // With an inspector every piece goes through memory (read/write), whatever `method` says.
    explicit TPieceCopier(MergeCopyMethod method, IPieceInspector* inspector = nullptr)
        : m_kernelCopy(method == MergeCopyMethod::KernelCopy && inspector == nullptr),
          m_inspector(inspector)
    {
    }

    // Copies `count` bytes (at most one piece) from `inOffset` of the input to `outOffset` of the
    // output. On a failure Error() holds the errno value (0 for a shrunken input).
    CopyOutcome Copy(int input, std::int64_t inOffset, int output, std::int64_t outOffset,
                     std::int64_t count)
    {
        m_error = 0;
        if (m_kernelCopy)
            return KernelCopy(input, inOffset, output, outOffset, count);
        return ReadWrite(input, inOffset, output, outOffset, count);
    }

    int Error() const { return m_error; }

    // Moves the first `count` bytes of the output `by` bytes up, last piece first; the bytes in
    // front keep their old content. Ok or WriteFailed/ReadFailed (Error() set).
    CopyOutcome MoveUp(int output, std::int64_t count, std::int64_t by, const std::stop_token& stop)
    {
        AllocateBuffer();
        std::int64_t end = count;
        while (end > 0) {
            if (stop.stop_requested())
                return CopyOutcome::Ok;
            const std::int64_t piece = std::min(end, MergePieceSize);
            const std::int64_t start = end - piece;
            const auto size = static_cast<std::size_t>(piece);
            std::size_t got = 0;
            while (got < size) {
                const ssize_t n = ::pread(output, m_buffer.get() + got, size - got,
                                          static_cast<off_t>(start) + static_cast<off_t>(got));
                if (n > 0) {
                    got += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                m_error = n == 0 ? EIO : errno;
                return CopyOutcome::ReadFailed;
            }
            if (!WriteAll(output, start + by, size))
                return CopyOutcome::WriteFailed;
            end = start;
        }
        return CopyOutcome::Ok;
    }

private:
    void AllocateBuffer()
    {
        if (!m_buffer)
            m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(
                static_cast<std::size_t>(MergePieceSize));
    }

    // Writes the buffer's first `size` bytes at `outOffset`; false with Error() set otherwise.
    bool WriteAll(int output, std::int64_t outOffset, std::size_t size)
    {
        std::size_t put = 0;
        while (put < size) {
            const ssize_t n = ::pwrite(output, m_buffer.get() + put, size - put,
                                       static_cast<off_t>(outOffset) + static_cast<off_t>(put));
            if (n > 0) {
                put += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            m_error = n == 0 ? ENOSPC : errno;
            return false;
        }
        return true;
    }

    CopyOutcome KernelCopy(int input, std::int64_t inOffset, int output, std::int64_t outOffset,
                           std::int64_t count)
    {
        off_t in = inOffset;
        off_t out = outOffset;
        std::int64_t remaining = count;
        while (remaining > 0) {
            const ssize_t n =
                ::copy_file_range(input, &in, output, &out, static_cast<std::size_t>(remaining), 0);
            if (n > 0) {
                remaining -= n;
                continue;
            }
            if (n == 0)
                return CopyOutcome::InputShrank;
            const int error = errno;
            if (error == EINTR)
                continue;
            if (KernelRefusesCopy(error)) {
                // The kernel moved the offsets past every byte it did copy, so the rest of the
                // piece continues from there: nothing is written twice.
                m_kernelCopy = false;
                return ReadWrite(input, in, output, out, remaining);
            }
            m_error = error;
            return IsOutputError(error) ? CopyOutcome::WriteFailed : CopyOutcome::CopyFailed;
        }
        return CopyOutcome::Ok;
    }

    CopyOutcome ReadWrite(int input, std::int64_t inOffset, int output, std::int64_t outOffset,
                          std::int64_t count)
    {
        AllocateBuffer();
        const auto size = static_cast<std::size_t>(count);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(input, m_buffer.get() + got, size - got,
                                      static_cast<off_t>(inOffset) + static_cast<off_t>(got));
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0)
                return CopyOutcome::InputShrank;
            if (errno == EINTR)
                continue;
            m_error = errno;
            return CopyOutcome::ReadFailed;
        }
        if (m_inspector != nullptr)
            m_inspector->Inspect(std::span<const std::uint8_t>(m_buffer.get(), size), outOffset);
        return WriteAll(output, outOffset, size) ? CopyOutcome::Ok : CopyOutcome::WriteFailed;
    }

    bool m_kernelCopy;
    IPieceInspector* m_inspector;
    int m_error = 0;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

void Fail(MergeResult& result, const std::string& fileName, std::string reason)
{
    result.Status = MergeStatus::Failed;
    result.FileName = fileName;
    result.Reason = std::move(reason);
}

// True when `fileName` names the same file as the existing output (same device and inode).
bool SameFile(const struct stat& output, const std::string& fileName)
{
    struct stat input {};
    return ::stat(fileName.c_str(), &input) == 0 && input.st_dev == output.st_dev &&
           input.st_ino == output.st_ino;
}

// Creates the output: missing folders first, a read-only existing file made writable, an
// existing file truncated. Refuses an output that is one of the inputs, which truncating would
// destroy. Returns the open descriptor, or one that is not open with `result` saying why.
TFileDescriptor CreateOutput(const std::string& outputName, const std::vector<TMergeInfo>& infos,
                             bool readBack, MergeResult& result)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::path(outputName).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) {
            Fail(result, folder.string(), "cannot create folder: " + ec.message());
            return TFileDescriptor(-1);
        }
    }

    struct stat existing {};
    if (::stat(outputName.c_str(), &existing) == 0) {
        // Opening a FIFO for writing would wait for a reader, out of reach of a stop request;
        // and the pieces are written at offsets, which a pipe does not have.
        if (S_ISFIFO(existing.st_mode)) {
            Fail(result, outputName, "not a regular file");
            return TFileDescriptor(-1);
        }
        for (const auto& info : infos) {
            if (SameFile(existing, info.FileName)) {
                Fail(result, outputName, "output is also an input");
                return TFileDescriptor(-1);
            }
        }
        if (S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0)
            fs::permissions(outputName, fs::perms::owner_write, fs::perm_options::add, ec);
    }

    TFileDescriptor output(::open(
        outputName.c_str(), (readBack ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!output.IsOpen())
        Fail(result, outputName, "cannot create: " + ErrorText(errno));
    else
        result.OutputCreated = true;
    return output;
}

// Follows the frames of a read/write copy: walks them, keeps a copy of the first input's header
// frame, and carries the CRC-16 of the audio from input to input, computing it only for inputs
// that do not give it.
class TFrameFollower final : public IPieceInspector {
public:
    explicit TFrameFollower(const FrameWalkInfo& walk) : m_walk(walk) {}

    void StartInput(const TMergeInfo& info)
    {
        m_walker.StartInput();
        m_info = &info;
        m_headerLeft = std::max<std::int64_t>(info.HeaderFrameLength, 0);
        m_keepHeader = m_walk.HeaderMode == HeaderFrameMode::KeepFirst && m_headerLeft > 0 &&
                       m_headerFrame.empty();
        m_computeCRC = m_walk.MusicCRC && !info.MusicCRCKnown;
        m_inputCRC = 0;
        m_inputBytes = 0;
    }

    void Inspect(std::span<const std::uint8_t> piece, std::int64_t outOffset) override
    {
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
        if (m_computeCRC)
            m_inputCRC = Crc16(piece, m_inputCRC);
        m_inputBytes += piece.size();
    }

    void EndInput()
    {
        m_walker.EndInput();
        m_endTicks.push_back(m_walker.Ticks());
        if (m_walk.MusicCRC) {
            const std::uint16_t crc = m_info->MusicCRCKnown ? m_info->MusicCRC : m_inputCRC;
            m_musicCRC = Crc16Combine(m_musicCRC, crc, m_inputBytes);
        }
    }

    const TFrameWalker& Walker() const { return m_walker; }
    std::vector<std::uint8_t>& HeaderFrame() { return m_headerFrame; }
    std::uint16_t MusicCRC() const { return m_musicCRC; }
    std::vector<std::int64_t> TakeEndTicks() { return std::move(m_endTicks); }

private:
    const FrameWalkInfo& m_walk;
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
};

bool WriteBytesAt(int output, std::span<const std::uint8_t> bytes, std::int64_t offset)
{
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::pwrite(output, bytes.data() + put, bytes.size() - put,
                                   static_cast<off_t>(offset) + static_cast<off_t>(put));
        if (n > 0) {
            put += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        return false;
    }
    return true;
}

// Puts the output's header frame in place once every range has been copied: rewrites the kept
// first frame, fills the reserved room, or, for a stream found to have more than one bit rate,
// moves the output up and puts a new frame in front. `outputLength` grows by a frame put in
// front.
void FinishHeaderFrame(int output, std::int64_t& outputLength, TFrameFollower& follower,
                       TPieceCopier& copier, const FrameWalkInfo& walk,
                       const std::string& outputName, const std::stop_token& stop,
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
        if (!walker.MixedBitRates() || length == 0)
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
    if (!WriteBytesAt(output, frame, 0))
        Fail(result, outputName, "write failed: " + ErrorText(errno));
}

// The copy of one job. Ends at the first failure: the failed input is not tried again and the
// inputs after it are not copied, so no range is ever written twice.
void RunMerge(const std::string& outputName, const std::vector<TMergeInfo>& infos,
              IMergeProgress& progress, MergeCopyMethod copyMethod, const FrameWalkInfo& walk,
              const std::stop_token& stop, MergeResult& result)
{
    TFileDescriptor output = CreateOutput(
        outputName, infos, walk.WalkFrames && walk.HeaderMode == HeaderFrameMode::IfMixed, result);
    if (!output.IsOpen())
        return;

    std::unique_ptr<TFrameFollower> follower;
    if (walk.WalkFrames)
        follower = std::make_unique<TFrameFollower>(walk);
    TPieceCopier copier(copyMethod, follower.get());
    std::int64_t outOffset = 0;
    if (follower && walk.HeaderMode == HeaderFrameMode::Reserve)
        outOffset = walk.ReservedBytes; // filled when the frames are known
    for (const auto& info : infos) {
        if (stop.stop_requested()) {
            result.Status = MergeStatus::Aborted;
            break;
        }
        if (follower)
            follower->StartInput(info);
        std::int64_t position = info.AudioStart;
        std::int64_t remaining = MergeRangeEnd(info) - position;
        if (remaining <= 0) {
            // An empty range (an input that could not be analysed) adds nothing.
            if (follower)
                follower->EndInput();
            continue;
        }

        TFileDescriptor input(::open(info.FileName.c_str(), O_RDONLY | O_CLOEXEC));
        if (!input.IsOpen()) {
            Fail(result, info.FileName, "cannot open: " + ErrorText(errno));
            break;
        }
        while (remaining > 0) {
            if (stop.stop_requested()) {
                result.Status = MergeStatus::Aborted;
                break;
            }
            const std::int64_t piece = std::min(remaining, MergePieceSize);
            const CopyOutcome outcome =
                copier.Copy(input.Get(), position, output.Get(), outOffset, piece);
            if (outcome != CopyOutcome::Ok) {
                switch (outcome) {
                case CopyOutcome::InputShrank:
                    Fail(result, info.FileName, "input shrank");
                    break;
                case CopyOutcome::ReadFailed:
                    Fail(result, info.FileName, "read failed: " + ErrorText(copier.Error()));
                    break;
                case CopyOutcome::WriteFailed:
                    Fail(result, outputName, "write failed: " + ErrorText(copier.Error()));
                    break;
                case CopyOutcome::CopyFailed:
                case CopyOutcome::Ok:
                    Fail(result, info.FileName, "copy failed: " + ErrorText(copier.Error()));
                    break;
                }
                break;
            }
            position += piece;
            outOffset += piece;
            remaining -= piece;
            result.BytesDone += piece;
            progress.UpdateProgress(result.BytesDone);
        }
        if (result.Status != MergeStatus::Done)
            break;
        if (follower)
            follower->EndInput();
    }

    if (follower && result.Status == MergeStatus::Done) {
        FinishHeaderFrame(output.Get(), outOffset, *follower, copier, walk, outputName, stop,
                          result);
        result.AudioFrames = follower->Walker().Frames();
        result.InputEndTicks = follower->TakeEndTicks();
    }
    if (!output.Close() && result.Status == MergeStatus::Done)
        Fail(result, outputName, "write failed: " + ErrorText(errno));
}

} // namespace

std::int64_t MergeRangeEnd(const TMergeInfo& info)
{
    const std::int64_t end =
        info.HasID3v1 ? info.FileLength - info.Lyrics3Size - 128 : info.FileLength;
    // The APE tag stands in front of the Lyrics3 block, so a copied block keeps it in the range.
    const bool apeAtEnd = info.HasID3v1 || info.Lyrics3Size == 0;
    return apeAtEnd ? end - info.APEv2Size : end;
}

TThreadMerge::TThreadMerge(std::string outputName, std::vector<TMergeInfo> infos,
                           IMergeProgress& progress, MergeCopyMethod copyMethod)
    : m_outputName(std::move(outputName)), m_infos(std::move(infos)), m_progress(progress),
      m_copyMethod(copyMethod), m_id(NextWorkerId.fetch_add(1)),
      m_thread([this](std::stop_token stop) { Execute(std::move(stop)); })
{
}

TThreadMerge::TThreadMerge(std::string outputName, std::vector<TMergeInfo> infos,
                           IMergeProgress& progress, const FrameWalkInfo& walk)
    : m_outputName(std::move(outputName)), m_infos(std::move(infos)), m_progress(progress),
      m_copyMethod(MergeCopyMethod::ReadWrite), m_walk(walk), m_id(NextWorkerId.fetch_add(1)),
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

void TThreadMerge::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TThreadMerge::Execute(std::stop_token stop)
{
    try {
        RunMerge(m_outputName, m_infos, m_progress, m_copyMethod, m_walk, stop, m_result);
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
