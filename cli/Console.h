#pragma once
// The few questions the command line asks, and whether it may ask them: only when both its
// input and its messages are on a terminal; and the stream the results go to, whose failed
// writes (a full disk, a closed pipe) must fail the command.

#include <cstdio>
#include <string>
#include <string_view>

namespace varnholt::cli {

// True when stdin and stderr are both terminals, so a question can be asked and answered.
bool CanAsk();
// True when stderr is a terminal (a progress bar can be drawn).
bool MessagesOnTerminal();
// Prints `question` + " [y/N] " on stderr and reads one line from stdin; true for "y" or
// "yes" in any letter case, false for anything else and at the end of the input.
bool AskYesNo(const std::string& question);

// The results' stream (stdout): writes that remember their first failure.
class TOutput {
public:
    explicit TOutput(std::FILE* out) : m_out(out) {}

    // Writes `text`; nothing once a write has failed. False when this or an earlier write failed.
    bool Write(std::string_view text);
    // Flushes the stream; true when everything written reached it. When not, says so on `err`
    // ("cannot write " + `what` + the reason) once, and returns false.
    bool Finish(std::FILE* err, const char* what);
    // Flushes what was written so far (before a message on another stream); false on failure.
    bool Flush();

private:
    bool Check(bool ok);

    std::FILE* m_out;
    int m_error = 0; // errno of the first failed write; 0 while none failed
    bool m_reported = false;
};

} // namespace varnholt::cli
