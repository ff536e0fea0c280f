#pragma once
// Opening files for the tag readers and the analyser: only regular files are opened. A FIFO
// would block the open until a writer appears, and a directory or a device is no audio file.

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

namespace varnholt {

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
    ~TReadFile();

    // Opens the file and takes its length. False, with nothing open, for anything that is not a
    // regular file or cannot be opened; a FIFO is refused without waiting for a writer.
    bool Open(const std::string& fileName);
    std::int64_t Length() const { return m_length; }
    // Reads `dest.size()` bytes from `offset`, fewer only where the file ends. The count read,
    // or -1 when the system refused the read (or the offset is negative).
    std::int64_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) const;
    // True when exactly `dest.size()` bytes were read from `offset`.
    bool ReadExact(std::int64_t offset, std::span<std::uint8_t> dest) const;

private:
    int m_fd = -1;
    std::int64_t m_length = 0;
};

} // namespace varnholt
