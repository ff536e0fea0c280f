#pragma once
// What the worker learns from the frames it copies: their count and play time, the first
// input's header frame, and the CRC-16 of the audio for the output's header frame. It also mends
// the first frames of each input whose main data would start in the bytes before the input.

#include "formats/FileAccess.h"
#include "formats/FrameWalker.h"
#include "formats/Layer3SideInfo.h"
#include "formats/VBRFrame.h"
#include "merge/MergeInfo.h"
#include "merge/MergePlan.h"
#include "merge/PieceCopier.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace varnholt {

// Follows the frames of a read/write copy: walks them, keeps a copy of the first input's header
// frame, and carries the CRC-16 of the audio from input to input, computing it only for inputs
// that do not give it. With tails dropped, an input's CRC covers only the bytes up to its last
// whole frame: bytes that became certain after their piece was written are read back from the
// output (a frame across a piece's end, junk between frames). The first Layer III frames of each
// input (behind its header frame) whose main data would begin before the input are made silent
// in the piece before it is written (TReservoirMender); an input with a frame mended has its CRC
// computed from the mended bytes.
class TFrameFollower final : public IPieceInspector {
public:
    TFrameFollower(const FrameWalkInfo& walk, int output, std::int64_t base)
        : m_walk(walk), m_output(output), m_base(base)
    {
    }

    // A new input whose bytes go to `outOffset` on.
    void StartInput(const TMergeInfo& info, std::int64_t outOffset)
    {
        m_walker.StartInput();
        m_mender.StartInput();
        m_info = &info;
        m_headerLeft = std::max<std::int64_t>(info.HeaderFrameLength, 0);
        m_keepHeader = m_walk.HeaderMode == HeaderFrameMode::KeepFirst && m_headerLeft > 0 &&
                       m_headerFrame.empty();
        m_computeCRC = m_walk.MusicCRC && !info.MusicCRCKnown;
        m_inputCRC = 0;
        m_inputBytes = 0;
        m_inputStart = outOffset;
        m_inputFramesBefore = m_walker.Frames();
        m_fedEnd = outOffset;
        m_crcStart = outOffset + m_headerLeft;
        m_crcEnd = m_crcStart;
    }

    void Inspect(std::span<std::uint8_t> piece, std::int64_t outOffset) override
    {
        m_fedEnd = outOffset + std::ssize(piece);
        if (m_headerLeft > 0) {
            const auto take =
                static_cast<std::size_t>(std::min<std::int64_t>(m_headerLeft, std::ssize(piece)));
            if (m_keepHeader)
                m_headerFrame.insert(m_headerFrame.end(), piece.begin(),
                                     piece.begin() + static_cast<std::ptrdiff_t>(take));
            piece = piece.subspan(take);
            outOffset += static_cast<std::int64_t>(take);
            m_headerLeft -= static_cast<std::int64_t>(take);
        }
        const std::int64_t mendedBefore = m_mender.Mended();
        m_mender.Feed(piece);
        if (m_mender.Mended() > mendedBefore && m_walk.MusicCRC && !m_computeCRC) {
            // The CRC the input gives counts the bytes before their mend: from the start.
            m_computeCRC = true;
            m_inputCRC = 0;
            m_crcEnd = m_crcStart;
        }
        m_walker.Feed(piece, outOffset);
        m_inputBytes += piece.size();
        if (!m_computeCRC)
            return;
        if (m_walk.DropTails)
            AddToCRC(m_walker.WholeFramesEnd(), piece, outOffset);
        else
            AddToCRC(outOffset + std::ssize(piece), piece, outOffset);
    }

    void EndInput()
    {
        m_walker.EndInput();
        m_endTicks.push_back(m_walker.Ticks());
        m_mended.push_back(m_mender.Mended());
        if (m_fedEnd > m_inputStart)
            m_lastInputFrames = m_walker.Frames() - m_inputFramesBefore;
        if (m_walk.DropTails && KeptEnd() < m_fedEnd && m_walk.MusicCRC && !m_computeCRC) {
            // The CRC the input gives counts bytes that are left out.
            m_computeCRC = true;
            m_inputCRC = 0;
            m_crcEnd = m_crcStart;
        }
        if (m_computeCRC && m_walk.DropTails)
            AddToCRC(KeptEnd(), {}, m_fedEnd);
        if (m_walk.MusicCRC) {
            const std::uint16_t crc =
                m_info->MusicCRCKnown && !m_computeCRC ? m_info->MusicCRC : m_inputCRC;
            const std::uint64_t bytes = m_computeCRC && m_walk.DropTails
                                            ? static_cast<std::uint64_t>(m_crcEnd - m_crcStart)
                                            : m_inputBytes;
            m_musicCRC = Crc16Combine(m_musicCRC, crc, bytes);
        }
    }

    // The silent frames of a pause, written at `outOffset` behind the input just ended: walked as
    // frames of their own and counted in the CRC of the audio; their play time belongs to that
    // input's end, so that the next input's starts where its own audio does.
    void Pause(std::span<const std::uint8_t> frames, std::int64_t outOffset)
    {
        m_walker.StartInput();
        m_walker.Feed(frames, outOffset);
        m_walker.EndInput();
        if (!m_endTicks.empty())
            m_endTicks.back() = m_walker.Ticks();
        if (m_walk.MusicCRC)
            m_musicCRC = Crc16Combine(m_musicCRC, Crc16(frames), frames.size());
    }

    // The output offset behind the bytes of the current input that are kept when tails are
    // dropped: its last whole frame, or its header frame, or nothing. Valid after EndInput.
    std::int64_t KeptEnd() const
    {
        const std::int64_t headerEnd = std::min(m_crcStart, m_fedEnd);
        return std::max({m_walker.WholeFramesEnd(), headerEnd, m_inputStart});
    }

    // The error of a failed read back from the output, 0 when none failed.
    int ReadError() const { return m_readError; }

    const TFrameWalker& Walker() const { return m_walker; }
    std::vector<std::uint8_t>& HeaderFrame() { return m_headerFrame; }
    std::uint16_t MusicCRC() const { return m_musicCRC; }
    std::vector<std::int64_t> TakeEndTicks() { return std::move(m_endTicks); }
    // Per input ended, the frames mended.
    std::vector<std::int64_t> TakeMendedFrames() { return std::move(m_mended); }
    // The frames counted of the last input that had bytes, -1 before one has ended.
    std::int64_t LastInputFrames() const { return m_lastInputFrames; }

private:
    // Extends the input's CRC up to output offset `end`: from `piece` (standing at `pieceOffset`)
    // where it holds the bytes, read back from the output before it.
    void AddToCRC(std::int64_t end, std::span<const std::uint8_t> piece, std::int64_t pieceOffset)
    {
        std::array<std::uint8_t, 4096> buffer{};
        while (m_crcEnd < end && m_crcEnd < pieceOffset && m_readError == 0) {
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(std::min(end, pieceOffset) - m_crcEnd, std::ssize(buffer)));
            const std::int64_t got =
                ReadBytesAt(m_output, std::span(buffer.data(), want), m_base + m_crcEnd);
            if (got < 0) {
                m_readError = errno;
                return;
            }
            m_inputCRC =
                Crc16(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)),
                      m_inputCRC);
            m_crcEnd += got;
            if (got < static_cast<std::int64_t>(want)) {
                m_readError = EIO; // the output came up short
                return;
            }
        }
        if (m_crcEnd >= end || m_crcEnd < pieceOffset)
            return;
        const auto from = static_cast<std::size_t>(m_crcEnd - pieceOffset);
        const auto to =
            static_cast<std::size_t>(std::min<std::int64_t>(end - pieceOffset, std::ssize(piece)));
        if (to > from) {
            m_inputCRC = Crc16(piece.subspan(from, to - from), m_inputCRC);
            m_crcEnd = pieceOffset + static_cast<std::int64_t>(to);
        }
    }

    const FrameWalkInfo& m_walk;
    int m_output;
    std::int64_t m_base;
    const TMergeInfo* m_info = nullptr;
    TFrameWalker m_walker;
    TReservoirMender m_mender;
    std::vector<std::int64_t> m_mended;
    std::int64_t m_headerLeft = 0;
    bool m_keepHeader = false;
    std::vector<std::uint8_t> m_headerFrame;
    bool m_computeCRC = false;
    std::uint16_t m_inputCRC = 0;
    std::uint64_t m_inputBytes = 0;
    std::uint16_t m_musicCRC = 0;
    std::vector<std::int64_t> m_endTicks;
    std::int64_t m_inputStart = 0; // output offsets of the current input: its first byte,
    std::int64_t m_fedEnd = 0;     // behind its last byte inspected,
    std::int64_t m_crcStart = 0;   // behind its header frame,
    std::int64_t m_crcEnd = 0;     // behind the bytes in m_inputCRC
    // Frames counted before the current input; those of the last input that had bytes.
    std::int64_t m_inputFramesBefore = 0;
    std::int64_t m_lastInputFrames = -1;
    int m_readError = 0;
};

} // namespace varnholt
