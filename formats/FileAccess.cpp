/*
 * Gives each POSIX descriptor one owner and reads and writes at explicit offsets, so the
 * descriptor's own file position plays no part. In TReadFile, opening by path ends in Adopt, which
 * judges the type on the open descriptor and takes the length and identity from the same fstat
 * call. Reads then go through the loop in ReadBytesAt. The opening methods copy errno into
 * m_error, while the other calls leave it for the caller to read at once.
 */
#include "formats/FileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace varnholt {

TFileDescriptor::~TFileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool TFileDescriptor::Close()
{
    // The member is cleared before the close, so even a failed close is not repeated by the
    // destructor, when the number might already belong to another file. An empty object counts as
    // success.
    const int fd = std::exchange(m_fd, -1);
    return fd < 0 || ::close(fd) == 0;
}

std::int64_t ReadBytesAt(int fd, std::span<std::uint8_t> dest, std::int64_t offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    std::size_t done = 0;
    // Each round asks for what is still missing: if 10 bytes at offset 100 yield 4, the next call
    // asks for 6 at 104. An empty `dest` returns 0 without a system call.
    while (done < dest.size()) {
        const ssize_t got = ::pread(fd, dest.data() + done, dest.size() - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // An error after some bytes still gives -1; the partial count is lost.
            return -1;
        }
        if (got == 0)
            break; // the end of the file
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool WriteBytesAt(int fd, std::span<const std::uint8_t> bytes, std::int64_t offset)
{
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + put, bytes.size() - put,
                                   static_cast<off_t>(offset) + static_cast<off_t>(put));
        if (n > 0) {
            put += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so the caller would otherwise see a stale one.
        if (n == 0)
            errno = ENOSPC;
        // Bytes put down by earlier rounds stay in the file.
        return false;
    }
    return true;
}

namespace {

FileIdentityRec IdentityFromStat(const struct stat& st)
{
    FileIdentityRec identity;
    identity.Device = static_cast<std::uint64_t>(st.st_dev);
    identity.Inode = static_cast<std::uint64_t>(st.st_ino);
    identity.Size = static_cast<std::int64_t>(st.st_size);
    identity.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    identity.ModifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return identity;
}

} // namespace

bool IdentityOf(int fd, FileIdentityRec& identity)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    identity = IdentityFromStat(st);
    return true;
}

bool IsRegularFile(const std::string& fileName)
{
    std::error_code ec;
    // The error_code overload reports failures without throwing.
    return std::filesystem::is_regular_file(fileName, ec) && !ec;
}

bool OpenForReading(std::ifstream& in, const std::string& fileName)
{
    // The type is checked before the open: opening a FIFO for reading would wait for a writer.
    if (!IsRegularFile(fileName))
        return false;
    in.open(fileName, std::ios::binary);
    return in.is_open() && !in.fail();
}

void TReadFile::Reset()
{
    m_fd.Close();
    m_length = 0;
    m_identity = FileIdentityRec{};
    m_error = 0;
    m_notRegular = false;
}

bool TReadFile::Open(const std::string& fileName)
{
    return OpenAt(AT_FDCWD, fileName);
}

bool TReadFile::OpenAt(int folder, const std::string& name, int extraFlags)
{
    // Needed besides the call in Adopt: a failed open returns before reaching it, and the previous
    // file must not stay open.
    Reset();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type is checked on the
    // open file, so it cannot change between the test and the reads. Reads of a regular file
    // ignore the flag.
    TFileDescriptor fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags));
    if (!fd.IsOpen()) {
        m_error = errno;
        return false;
    }
    return Adopt(std::move(fd));
}

bool TReadFile::Adopt(TFileDescriptor fd)
{
    Reset();
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        // Saved before returning, since the destructor of `fd` then closes it and may change
        // errno.
        m_error = errno;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        m_error = EISDIR;
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        m_error = EINVAL;
        m_notRegular = true;
        return false;
    }
    // Ownership passes only after all checks; on the earlier returns the parameter closes the
    // descriptor itself.
    m_fd = std::move(fd);
    m_length = static_cast<std::int64_t>(st.st_size);
    m_identity = IdentityFromStat(st);
    return true;
}

bool TReadFile::Stat(struct stat& st) const
{
    if (!m_fd.IsOpen()) {
        errno = EBADF;
        return false;
    }
    return ::fstat(m_fd.Get(), &st) == 0;
}

bool TReadFile::CurrentIdentity(FileIdentityRec& identity) const
{
    if (!m_fd.IsOpen()) {
        errno = EBADF;
        return false;
    }
    return IdentityOf(m_fd.Get(), identity);
}

std::string TReadFile::ErrorText() const
{
    // Tested first because m_error is EINVAL here, whose system text would not name the cause.
    if (m_notRegular)
        return "not a regular file";
    return m_error == 0 ? std::string() : std::generic_category().message(m_error);
}

std::int64_t TReadFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) const
{
    if (!m_fd.IsOpen())
        return -1;
    return ReadBytesAt(m_fd.Get(), dest, offset);
}

bool TReadFile::ReadExact(std::int64_t offset, std::span<std::uint8_t> dest) const
{
    // A short read or -1 both fail the comparison, and `dest` may then be partly filled.
    return ReadAt(offset, dest) == static_cast<std::int64_t>(dest.size());
}

} // namespace varnholt
