#pragma once
// The worker's copy of the inputs' ranges: pieces read into one buffer and written at explicit
// 64-bit offsets, with what is written handed to the kernel for write-back beside the copy.

#include "formats/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>

namespace varnholt {

// Each piece is read into one buffer of this many bytes and written out from it. (Handing the
// pieces to the kernel's file-to-file copy took about 15% longer on ext4 for 200 MB of unaligned
// ranges with a warm page cache.)
inline constexpr std::int64_t MergePieceSize = std::int64_t{1024} * 1024;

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

// Looks at each piece of a read/write copy between its read and its write, and may change its
// bytes in place: what it leaves in the piece is written.
class IPieceInspector {
public:
    virtual ~IPieceInspector() = default;
    virtual void Inspect(std::span<std::uint8_t> piece, std::int64_t outOffset) = 0;
};

// Copies pieces of an input to the output at explicit 64-bit offsets, through memory. Holds at
// most one piece in memory: the buffer, allocated once per job on first use.
class TPieceCopier {
public:
    // Every piece read is shown to `inspector` (when given) before it is written, as the
    // inspector leaves it.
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

} // namespace varnholt
