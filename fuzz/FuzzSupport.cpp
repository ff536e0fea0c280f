/*
 * Gives the harnesses a rewritable in-memory file, a scratch folder named after the process id,
 * and a check that aborts. Creating, truncating and writing the file and creating the folder
 * report failure through that same check, so no harness goes on with a half-made input. The folder
 * is made on the first request and kept in a function-local static.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace varnholt::fuzz {

TMemoryFile::TMemoryFile() : m_fd(::memfd_create("varnholt-fuzz", MFD_CLOEXEC))
{
    Require(m_fd >= 0, "memfd_create failed");
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

TMemoryFile::~TMemoryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TMemoryFile::Write(std::span<const std::uint8_t> bytes)
{
    // Emptying comes first: a shorter input would otherwise keep the tail of the longer one before
    // it.
    Require(::ftruncate(m_fd, 0) == 0, "ftruncate failed");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may store only part of the bytes, so the loop goes on from `done`.
        const ssize_t n =
            ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        Require(n > 0, "pwrite failed");
        done += static_cast<std::size_t>(n);
    }
}

namespace {

struct TScratch {
    std::filesystem::path Path;
    TScratch()
    {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        Path = base / ("varnholt-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Path, ec);
        Require(!ec, "cannot create the scratch folder");
    }
    ~TScratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
};

} // namespace

const std::string& ScratchFolder()
{
    static const TScratch scratch;
    static const std::string path = scratch.Path.string();
    return path;
}

void Require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace varnholt::fuzz
