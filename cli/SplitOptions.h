#pragma once
// The split command's options: how to cut (exactly one way), the pieces' names, and the check
// that turns them into a split request before any file is touched.

#include "merge/SplitPlan.h"

#include <string>

namespace CLI {
class App;
}

namespace varnholt::cli {

// The arguments of the split command as given on the command line.
struct SplitArguments {
    std::string File;
    bool Chapters = false;
    std::string Cue;     // --cue SHEET
    std::string At;      // --at TIME[,TIME...]
    std::string Every;   // --every DURATION
    std::string MaxSize; // --max-size SIZE
    std::string Output;  // -o PATTERN
    bool Force = false;
    bool DryRun = false;
    bool Quiet = false;
    std::string Usage;       // the command's usage text, for errors found later
    SplitRequestRec Request; // made by FinishSplitArguments
};

// Adds the split command and its options, bound to `arguments`, to `app`.
CLI::App* AddSplitCommand(CLI::App& app, SplitArguments& arguments);
// Checks the parsed arguments and makes their request: exactly one way to cut, times, a
// duration and a size that are ones, a name pattern that is not empty. The usage error's text,
// or empty when they are fine.
std::string FinishSplitArguments(SplitArguments& arguments);

} // namespace varnholt::cli
