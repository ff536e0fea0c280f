#pragma once
// An APE tag (version 2.000, or 1.000, which has no header) at the end of a file, in front of a
// Lyrics3 block or an ID3v1 tag or at the very end: found by its 32-byte footer, measured with
// its header; its items are not read.

#include <cstdint>
#include <span>

namespace varnholt {

inline constexpr std::int64_t APEFooterSize = 32;

class TAPEv2 {
public:
    TAPEv2() = default;

    // No tag: `Exists` false, `Version` 0, `Size` 0.
    void Clear();

    // Decodes the 32 bytes `footer` that end at file offset `tagEnd` as a tag's footer: a tag
    // when they start with "APETAGEX", name version 1000 or 2000, are no header and the tag they
    // measure fits in front of `tagEnd`. Otherwise (also for a block of another size) the object
    // stays cleared.
    void LoadFromFooter(std::span<const std::uint8_t> footer, std::int64_t tagEnd);
    // For a tag found by LoadFromFooter whose footer says it has a header: checks the 32 bytes
    // `header` at the tag's first byte (Size() bytes in front of its end). When they are no
    // header that gives the footer's size, the size is malformed and the object is cleared.
    // A tag without a header is kept as it is.
    void CheckHeader(std::span<const std::uint8_t> header);

    bool HasHeader() const { return m_hasHeader; }

    bool Exists() const { return m_exists; }
    std::uint32_t Version() const { return m_version; } // 1000 or 2000
    std::int64_t Size() const { return m_size; }        // bytes, header and footer included

private:
    bool m_exists = false;
    bool m_hasHeader = false;
    std::uint32_t m_version = 0;
    std::int64_t m_size = 0;
};

} // namespace varnholt
