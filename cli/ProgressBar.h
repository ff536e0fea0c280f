#pragma once
// The merge progress shown on a terminal: one line with a bar, the percentage, the speed and
// the time left, redrawn in place only when what it shows changes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace varnholt::cli {

// The line for `done` of `total` bytes after `elapsed` seconds, e.g.
// " 45% [#############                 ]  312.5 MB/s  0:00:03 left". Speed and time left show
// as "--" until a speed can be measured.
std::string ProgressLine(std::int64_t done, std::int64_t total, double elapsed);

class TProgressBar {
public:
    // Draws on `out` when `enabled`; otherwise every call does nothing.
    TProgressBar(std::FILE* out, bool enabled, std::int64_t totalBytes);

    // Called with the worker's count whenever it has moved (on the main thread, which may block
    // here on a stalled terminal while the worker goes on): redraws when the percentage has
    // changed, or when the line has changed and the last redraw is 0.2 s old.
    void Update(std::int64_t bytesDone);
    // Ends the line so that later messages start on a line of their own.
    void Finish();

private:
    std::FILE* m_out;
    bool m_enabled;
    std::int64_t m_totalBytes;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    std::string m_lastLine;
    int m_lastPercent = -1;
    bool m_drawn = false;
};

} // namespace varnholt::cli
