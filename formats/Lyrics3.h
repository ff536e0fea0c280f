#pragma once
// Detection of a Lyrics3 block (version 1.00 or 2.00) at the end of a file, in front of an
// ID3v1 tag when there is one, and the number of bytes it occupies.

#include <cstdint>
#include <string>

namespace varnholt {

class TLyrics3 {
public:
    TLyrics3() = default;

    // No block: `Exists` false, `Version` empty, `Size` 0.
    void Clear();

    // Examines the end of the file. True when it could be opened and every read succeeded,
    // block or not; false otherwise, with the fields set before the failing read kept.
    bool LoadFromFile(const std::string& fileName);

    const std::string& Version() const { return m_version; }
    bool Exists() const { return m_exists; }
    std::int64_t Size() const { return m_size; }

private:
    std::string m_version;
    bool m_exists = false;
    std::int64_t m_size = 0;
};

} // namespace varnholt
