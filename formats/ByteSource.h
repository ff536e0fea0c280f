#pragma once
// Random access to the bytes of a file or of a file image in memory, for the tag readers that
// walk a tag without holding it: a file read through a small window, and the unsynchronised
// frame area of an ID3v2 tag decoded on the fly. Memory stays a few KiB whatever a tag claims.

#include "formats/ByteReader.h"
#include "formats/FileAccess.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace varnholt {

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // The number of bytes, or an upper bound of it (see TUnsyncSource).
    virtual std::int64_t Length() const = 0;
    // Reads up to dest.size() bytes at `offset`; returns how many were read (0 outside the
    // bytes or when a read fails).
    virtual std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) = 0;
};

// A block held in memory.
class TBlockSource final : public TByteSource {
public:
    explicit TBlockSource(Bytes block) : m_block(block) {}
    std::int64_t Length() const override { return static_cast<std::int64_t>(m_block.size()); }
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) override;

private:
    Bytes m_block;
};

// The first `end` bytes of another source: the frame area of a tag read in the file itself.
class TLimitedSource final : public TByteSource {
public:
    TLimitedSource(TByteSource& inner, std::int64_t end) : m_inner(inner), m_end(end) {}
    std::int64_t Length() const override { return m_end; }
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) override;

private:
    TByteSource& m_inner;
    std::int64_t m_end;
};

// A file read through a small window, so that a tag's frame headers and short contents cost one
// system read per window rather than two per frame; longer reads go to the file directly.
class TFileSource final : public TByteSource {
public:
    // A source of its own file, opened by Open.
    TFileSource() = default;
    // A source over a file the caller has open and keeps open while the source is used.
    explicit TFileSource(const TReadFile& file) : m_file(&file) {}
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    // Opens a file of its own; false, nothing open, when the file is no regular file or cannot
    // be opened.
    bool Open(const std::string& fileName)
    {
        m_file = &m_ownFile;
        return m_ownFile.Open(fileName);
    }
    std::int64_t Length() const override { return m_file->Length(); }
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) override;

private:
    std::size_t ReadDirect(std::int64_t offset, std::span<std::uint8_t> dest);

    TReadFile m_ownFile;
    const TReadFile* m_file = &m_ownFile;
    std::array<std::uint8_t, 4096> m_window{};
    std::int64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
};

// The bytes from `start` to `end` of another source with ID3v2 unsynchronisation undone: every
// 0xFF byte of the data was followed by an inserted zero byte, which is dropped here. Offsets
// from `start` on count the decoded bytes. Reads forward keep the decoder's place; a read behind
// it starts over at `start`.
class TUnsyncSource final : public TByteSource {
public:
    TUnsyncSource(TByteSource& raw, std::int64_t start, std::int64_t end);

    // An upper bound: decoding only shortens the data.
    std::int64_t Length() const override { return m_end; }
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) override;

private:
    void Rewind();
    // The next decoded byte; false at `end` or where the raw source ends.
    bool Next(std::uint8_t& out);

    TByteSource& m_raw;
    std::int64_t m_start;
    std::int64_t m_end;
    std::int64_t m_rawPos = 0;
    std::int64_t m_decodedPos = 0;
    bool m_afterFF = false;
    std::array<std::uint8_t, 4096> m_window{};
    std::int64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
};

} // namespace varnholt
