#pragma once
// `varnholt-cli merge`: the window's merge command and job without a window. The inputs are
// checked and analysed as the file list adds them, then the overwrite question, the format
// warning, the output tags, the CUE sheet and the job follow in the window's order.

#include "cli/Options.h"

namespace varnholt::cli {

// Runs the merge. Returns 0 on success; 1 when a check refuses the merge (nothing is written)
// or the merge fails (a one-line message on stderr names the file and the reason; the output
// and the CUE sheet keep their old content or stay absent); 128 + the signal number after
// SIGINT, SIGTERM or SIGHUP, nothing put in place.
int RunMerge(const MergeArguments& options);

} // namespace varnholt::cli
