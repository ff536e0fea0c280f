#pragma once
// Opening files for the tag readers and the analyser: only regular files are opened. A FIFO
// would block the open until a writer appears, and a directory or a device is no audio file.
// Also the owner of a raw file descriptor and the read and write loops at explicit offsets.

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <sys/stat.h>

namespace varnholt {

// An open file descriptor (or -1), closed when the object goes.
class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : m_fd(fd) {}
    ~TFileDescriptor();
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    TFileDescriptor(TFileDescriptor&& other) noexcept;
    // Closes the descriptor held so far and takes over the other's.
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;

    bool IsOpen() const { return m_fd >= 0; }
    int Get() const { return m_fd; }
    // Closes now; false (errno set) when the close reported an error, such as a deferred write
    // error of the file system. Nothing is open afterwards.
    bool Close();

private:
    int m_fd = -1;
};

// Reads `dest.size()` bytes at `offset` of the open file `fd`, retrying after signals and short
// reads; fewer only where the file ends. The count read, or -1 with errno set when the system
// refused a read (EINVAL for a negative offset).
std::int64_t ReadBytesAt(int fd, std::span<std::uint8_t> dest, std::int64_t offset);

// Writes all of `bytes` at `offset` of the open file `fd`, retrying after signals. False with
// errno set (ENOSPC when the system wrote nothing) when the write could not be completed.
bool WriteBytesAt(int fd, std::span<const std::uint8_t> bytes, std::int64_t offset);

// Which file an open descriptor refers to and how it stood when it was looked at: device and
// inode name the file whatever it is called; size and modification time (to the nanosecond)
// change when it is written.
struct FileIdentityRec {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedSeconds = 0;
    std::int64_t ModifiedNanoseconds = 0;

    // The same file (device and inode), whatever its content.
    bool SameFile(const FileIdentityRec& other) const
    {
        return Device == other.Device && Inode == other.Inode;
    }
    // The same size and modification time.
    bool SameContent(const FileIdentityRec& other) const
    {
        return Size == other.Size && ModifiedSeconds == other.ModifiedSeconds &&
               ModifiedNanoseconds == other.ModifiedNanoseconds;
    }
    friend bool operator==(const FileIdentityRec&, const FileIdentityRec&) = default;
};

// The identity of the open file `fd`; false (errno set) when the system cannot say.
bool IdentityOf(int fd, FileIdentityRec& identity);

// True when the path names a regular file, after following symbolic links.
bool IsRegularFile(const std::string& fileName);

// Opens a regular file for binary reading into `in`. False, with `in` left closed, for anything
// that is not a regular file or cannot be opened.
bool OpenForReading(std::ifstream& in, const std::string& fileName);

// A regular file opened once for reading and read at offsets (no seeks, no stream buffer);
// closed by the destructor.
class TReadFile {
public:
    TReadFile() = default;
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;

    // Opens the file and takes its length. False, with nothing open and Error() set, for
    // anything that is not a regular file or cannot be opened; a FIFO is refused without waiting
    // for a writer.
    bool Open(const std::string& fileName);
    // The same for `name` relative to the open folder `folder`, with `extraFlags` added to the
    // open (O_NOFOLLOW: a symbolic link fails with ELOOP).
    bool OpenAt(int folder, const std::string& name, int extraFlags = 0);
    // Takes over `fd`, already open for reading, with the same checks as Open (a regular file).
    bool Adopt(TFileDescriptor fd);
    // The open file's status; false (errno set) when nothing is open or it cannot be read.
    bool Stat(struct stat& st) const;
    std::int64_t Length() const { return m_length; }
    // The open file as it stood when it was opened (Length() is its Size).
    const FileIdentityRec& Identity() const { return m_identity; }
    // The open file as it stands now; false (errno set) when nothing is open or the system
    // cannot say.
    bool CurrentIdentity(FileIdentityRec& identity) const;
    // Why the last Open failed: the errno value (EISDIR for a folder, EINVAL for another kind of
    // file that is not a regular one); 0 after one that succeeded.
    int Error() const { return m_error; }
    // The text for Error(): the system's ("No such file or directory", "Is a directory"), or
    // "not a regular file" for a FIFO, a device or a socket; empty after an Open that succeeded.
    std::string ErrorText() const;
    // True when the last Open failed on the kind of file: a folder, a FIFO, a device, a socket.
    bool WrongKind() const { return m_notRegular || m_error == EISDIR; }
    // Reads `dest.size()` bytes from `offset`, fewer only where the file ends. The count read,
    // or -1 when the system refused the read (or the offset is negative).
    std::int64_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) const;
    // True when exactly `dest.size()` bytes were read from `offset`.
    bool ReadExact(std::int64_t offset, std::span<std::uint8_t> dest) const;

private:
    void Reset(); // nothing open, no error

    TFileDescriptor m_fd;
    std::int64_t m_length = 0;
    FileIdentityRec m_identity;
    int m_error = 0;
    bool m_notRegular = false; // the failure was the kind of file
};

} // namespace varnholt
