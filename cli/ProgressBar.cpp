/*
 * Formats merge progress as a single line and redraws it in place by returning the cursor with a
 * carriage return. Each update passes two filters, one on percentage and time and one on the
 * finished text, before anything is written; the last line, percentage and draw time are
 * remembered for this. Finishing adds the newline that the redraws leave out.
 */
#include "cli/ProgressBar.h"

#include "merge/FileInfo.h"

#include <algorithm>
#include <cmath>

namespace varnholt::cli {

namespace {

constexpr int BarWidth = 30;
constexpr double MinElapsedForSpeed = 0.05; // seconds
constexpr auto RedrawInterval = std::chrono::milliseconds(200);

int Percent(std::int64_t done, std::int64_t total)
{
    // An empty total counts as complete, which also avoids dividing by zero.
    if (total <= 0)
        return 100;
    const double ratio =
        static_cast<double>(std::clamp<std::int64_t>(done, 0, total)) / static_cast<double>(total);
    // The cast cuts the fraction off, so 999 of 1000 shows 99 rather than 100.
    return static_cast<int>(ratio * 100.0);
}

} // namespace

std::string ProgressLine(std::int64_t done, std::int64_t total, double elapsed)
{
    const int percent = Percent(done, total);
    // Integer division rounds down: 45 percent of 30 cells is 13 marks and 17 blanks.
    const int filled = percent * BarWidth / 100;
    char head[16];
    std::snprintf(head, sizeof head, "%3d%% [", percent);
    std::string line = head;
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(BarWidth - filled), ' ');
    line += "]  ";

    // Both tests are needed: the speed is divided by elapsed time, and the time left is divided by
    // the speed.
    if (elapsed >= MinElapsedForSpeed && done > 0) {
        const double speed = static_cast<double>(done) / elapsed; // bytes/s
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f MB/s", speed / 1e6);
        line += rate;
        // Clamped at zero in case more bytes are done than the total; rounding up shows a
        // remaining 0.2 s as one second.
        const double left = static_cast<double>(std::max<std::int64_t>(total - done, 0)) / speed;
        line += "  " + FormatPlayTime(static_cast<long double>(std::ceil(left))) + " left";
    } else {
        line += "-- MB/s  --:-- left";
    }
    return line;
}

TProgressBar::TProgressBar(std::FILE* out, bool enabled, std::int64_t totalBytes)
    : m_out(out), m_enabled(enabled), m_totalBytes(totalBytes),
      m_start(std::chrono::steady_clock::now()), m_lastDraw(m_start)
{
}

void TProgressBar::Update(std::int64_t bytesDone)
{
    if (!m_enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    const int percent = Percent(bytesDone, m_totalBytes);
    // The last percentage starts at -1, which no real value equals, so the first call always gets
    // past this test.
    if (percent == m_lastPercent && now - m_lastDraw < RedrawInterval)
        return;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    std::string line = ProgressLine(bytesDone, m_totalBytes, elapsed);
    if (line == m_lastLine)
        return;
    // Pad with blanks over a longer previous line, then return to the line's start.
    std::string text = "\r" + line;
    if (m_lastLine.size() > line.size())
        text.append(m_lastLine.size() - line.size(), ' ');
    std::fwrite(text.data(), 1, text.size(), m_out);
    std::fflush(m_out);
    m_lastLine = std::move(line);
    m_lastPercent = percent;
    m_lastDraw = now;
    m_drawn = true;
}

void TProgressBar::Finish()
{
    // If nothing was drawn there is no line to end, and a newline would leave a blank one.
    if (m_enabled && m_drawn) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
}

} // namespace varnholt::cli
