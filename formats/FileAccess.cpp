#include "formats/FileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace varnholt {

bool IsRegularFile(const std::string& fileName)
{
    std::error_code ec;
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

TReadFile::~TReadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TReadFile::Open(const std::string& fileName)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type is checked on the
    // open file, so it cannot change between the test and the reads. Reads of a regular file
    // ignore the flag.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_length = static_cast<std::int64_t>(st.st_size);
    return true;
}

std::int64_t TReadFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) const
{
    if (m_fd < 0 || offset < 0)
        return -1;
    std::size_t done = 0;
    while (done < dest.size()) {
        const ssize_t got = ::pread(m_fd, dest.data() + done, dest.size() - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break; // the end of the file
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool TReadFile::ReadExact(std::int64_t offset, std::span<std::uint8_t> dest) const
{
    return ReadAt(offset, dest) == static_cast<std::int64_t>(dest.size());
}

} // namespace varnholt
