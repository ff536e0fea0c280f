#pragma once
// `varnholt-cli info`: analyses each file and prints a text block or a JSON array, file by
// file as they are analysed. With several files the last JSON object also carries
// "FormatCheck", the format check over the valid files as a merge of them would make it.

#include "cli/Options.h"

#include <cstdio>

namespace varnholt::cli {

// Reports every file of `options` to `out`, in argument order; a file that cannot be opened
// gets a one-line message on `err` and is still reported. Returns 0 when every file could be
// read, 1 otherwise (also when `out` could not be written).
int RunInfo(const InfoArguments& options, std::FILE* out, std::FILE* err);

} // namespace varnholt::cli
