#pragma once
// Which files go into the input list and in what order: the comparison of file names that the
// list's sort uses (plain collation, or natural with runs of digits compared by value), the
// .mp3/.mp2 name check, and the expansion of folders into the MPEG audio files inside them.

#include <cstddef>
#include <functional>
#include <locale>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace varnholt {

enum class SortMode {
    Plain,   // the collation alone: digits compare as characters ("Track 10" before "Track 2")
    Natural, // runs of digits compare by value ("Track 2" before "Track 10")
};

// A plain comparison of two UTF-8 texts: negative, zero or positive.
using TextCompare = std::function<int(std::string_view, std::string_view)>;

// The comparison of `locale`'s collate facet.
TextCompare CollateTextCompare(const std::locale& locale);

// The collation the environment names (LC_ALL, LC_COLLATE, LANG), or byte order when it names
// no usable locale: the plain sort of the command line.
TextCompare EnvironmentTextCompare();

// Compares two names for the list's sort: -1, 0 or 1. Plain: `compare` alone. Natural: the
// names are split into runs of ASCII digits and runs of other characters; two digit runs
// compare by value (any length, leading zeros ignored), other runs with `compare`; names that
// are still equal then (only leading zeros differ, or none has a digit) are ordered by
// `compare` on the whole names, so names without digits sort exactly as in plain mode.
int CompareNames(std::string_view a, std::string_view b, SortMode mode, const TextCompare& compare);

// The indices of `names` in ascending order by CompareNames; equal names keep their order.
std::vector<std::size_t> SortedOrder(const std::vector<std::string>& names, SortMode mode,
                                     const TextCompare& compare);

// True when the last extension of the path's file name is ".mp3" or ".mp2", in any letter case.
bool HasMPEGExtension(std::string_view path);

// A folder that could not be listed while expanding, and why.
struct FolderErrorRec {
    std::string Path;
    std::error_code Error;
};

struct ExpandedInputsInfo {
    std::vector<std::string> Files;     // in order; paths that name no folder as they were given
    std::vector<FolderErrorRec> Errors; // folders (or subfolders) that could not be listed
    // The given folders that hold no such file (and could be listed), in the given order.
    std::vector<std::string> EmptyFolders;
};

// Replaces each path that names a folder by the MP3 and MP2 files in it and in its subfolders;
// other paths stay as they are, in their place. Within a folder its entries (files and
// subfolders together) are taken in natural order of their names by `compare`, a subfolder's
// files in its place. Only regular files (or links to them) with HasMPEGExtension are taken;
// entries whose name starts with "." and folders already met on the way down (a link to a
// parent) are skipped. A folder that cannot be listed is recorded in Errors and left out; the
// expansion goes on with the next entry.
ExpandedInputsInfo ExpandFolders(const std::vector<std::string>& paths, const TextCompare& compare);

} // namespace varnholt
