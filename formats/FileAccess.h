#pragma once
// Opening files for the tag readers and the analyser: only regular files are opened. A FIFO
// would block the open until a writer appears, and a directory or a device is no audio file.

#include <fstream>
#include <string>

namespace varnholt {

// True when the path names a regular file, after following symbolic links.
bool IsRegularFile(const std::string& fileName);

// Opens a regular file for binary reading into `in`. False, with `in` left closed, for anything
// that is not a regular file or cannot be opened.
bool OpenForReading(std::ifstream& in, const std::string& fileName);

} // namespace varnholt
