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
    Require(::ftruncate(m_fd, 0) == 0, "ftruncate failed");
    std::size_t done = 0;
    while (done < bytes.size()) {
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

bool IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace varnholt::fuzz
