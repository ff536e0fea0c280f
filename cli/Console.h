#pragma once
// The few questions the command line asks, and whether it may ask them: only when both its
// input and its messages are on a terminal.

#include <string>

namespace varnholt::cli {

// True when stdin and stderr are both terminals, so a question can be asked and answered.
bool CanAsk();
// True when stderr is a terminal (a progress bar can be drawn).
bool MessagesOnTerminal();
// Prints `question` + " [y/N] " on stderr and reads one line from stdin; true for "y" or
// "yes" in any letter case, false for anything else and at the end of the input.
bool AskYesNo(const std::string& question);

} // namespace varnholt::cli
