#pragma once
// Detection of a Lyrics3 block (version 1.00 or 2.00) at the end of a file, in front of an
// ID3v1 tag when there is one, and the number of bytes it occupies.

#include <cstdint>
#include <span>
#include <string>

namespace varnholt {

// The bytes at the end of a file that hold everything LoadFromTail looks at: an ID3v1 tag and
// the longest version 1.00 block (start marker, 5100 bytes of lyrics, end marker).
inline constexpr std::int64_t Lyrics3TailSize = 128 + 11 + 5100 + 9;

class TLyrics3 {
public:
    TLyrics3() = default;

    // No block: `Exists` false, `Version` empty, `Size` 0.
    void Clear();

    // Examines the end of the file. True when it could be opened and every read succeeded,
    // block or not; false otherwise, with the fields set before the failing read kept. A
    // version 2.00 marker whose size field is no decimal number, or claims more bytes than
    // stand in front of it, is no block (true, cleared).
    bool LoadFromFile(const std::string& fileName);
    // The same over the last `tail.size()` bytes of a file of `fileLength` bytes; the tail must
    // hold at least the last Lyrics3TailSize bytes (the whole file when it is shorter). A read
    // that would need bytes in front of the tail fails as a short read of the file does.
    bool LoadFromTail(std::span<const std::uint8_t> tail, std::int64_t fileLength);

    const std::string& Version() const { return m_version; }
    bool Exists() const { return m_exists; }
    std::int64_t Size() const { return m_size; }

private:
    std::string m_version;
    bool m_exists = false;
    std::int64_t m_size = 0;
};

} // namespace varnholt
