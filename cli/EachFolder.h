#pragma once
// `varnholt-cli merge --each-folder`: one merge for each book among the folders given, into
// the output folder, with every other option of the merge; a line for each output and a
// summary on stderr.

#include "cli/Options.h"

namespace varnholt::cli {

// Runs one merge for each book of the folders options.Files (ListBooks), into the folder
// options.Output (made when missing, except in a dry run). A book that cannot be joined is
// named with the reason and the others go on. Returns 0 when every output was written (or, in a
// dry run, would be); 1 when one or more were not, or the output folder cannot be used; 128 + the
// signal number after SIGINT, SIGTERM or SIGHUP, the outputs written until then kept.
int RunEachFolder(const MergeArguments& options);

} // namespace varnholt::cli
