#pragma once
// The split command: plans the pieces, asks before it replaces files (or refuses without
// --force), writes them on a worker thread with the progress bar on stderr, and stops cleanly
// on SIGINT, SIGTERM and SIGHUP.

#include "cli/SplitOptions.h"

namespace varnholt::cli {

// Runs the split; the exit status: 0 done, 1 refused or failed, 2 a usage error, 128 + the
// signal's number when a signal stopped it (nothing is left behind then).
int RunSplit(const SplitArguments& arguments);

// The dry run's table: one line per piece, "n  start  end  frames  name".
std::string SplitPlanText(const SplitPlan& plan);

} // namespace varnholt::cli
