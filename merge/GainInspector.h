#pragma once
// The gain of an input changed while it is copied: every frame of the input moved by the same
// whole steps of its gain fields (formats/FrameGain.h), in the piece before it is written. A
// frame whose gain fields a piece's end cuts is changed with the next piece, its bytes in the
// piece before written over the output's; then the frames are followed on (the frame follower),
// so that what it reads back of the output is the changed frame.

#include "formats/FileAccess.h"
#include "formats/FrameGain.h"
#include "merge/PieceCopier.h"

#include <cerrno>
#include <cstdint>
#include <span>

namespace varnholt {

class TGainInspector final : public IPieceInspector {
public:
    // Pieces go on to `next` (when given) once changed; the output's audio starts at `base` of
    // `output`.
    TGainInspector(IPieceInspector* next, int output, std::int64_t base)
        : m_next(next), m_output(output), m_base(base)
    {
    }

    // A new input whose bytes go to `outOffset` on, changed by `steps` (0: unchanged).
    void StartInput(int steps, std::int64_t outOffset)
    {
        m_steps = steps;
        m_inputStart = outOffset;
        m_stream.Start(steps);
    }

    void Inspect(std::span<std::uint8_t> piece, std::int64_t outOffset) override
    {
        if (m_steps != 0) {
            m_stream.Feed(piece);
            const auto& earlier = m_stream.Earlier();
            if (!earlier.empty() && m_error == 0 &&
                !WriteBytesAt(m_output, earlier, m_base + m_inputStart + m_stream.EarlierOffset()))
                m_error = errno;
        }
        if (m_next != nullptr)
            m_next->Inspect(piece, outOffset);
    }

    // The error of a failed write over the output, 0 when none failed.
    int WriteError() const { return m_error; }
    // The frames of the current input changed so far.
    std::int64_t FramesChanged() const { return m_stream.FramesChanged(); }

private:
    IPieceInspector* m_next;
    int m_output;
    std::int64_t m_base;
    int m_steps = 0;
    std::int64_t m_inputStart = 0;
    TFrameGainStream m_stream;
    int m_error = 0;
};

} // namespace varnholt
