/*
 * Orders file names and turns folders into lists of files. CompareNames serves both: SortedOrder
 * applies it to a list in the caller's mode, ExpandFolder to the entries of one folder in natural
 * mode. The collation is passed in as a function, so the same code works with any locale.
 * ExpandFolders starts a recursive walk for each given folder, and all walks append to one result,
 * so the order of the walk is the order of the files.
 */
#include "merge/InputFiles.h"

#include "formats/AsciiCase.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>
#include <stdexcept>
#include <utility>

namespace varnholt {

namespace fs = std::filesystem;

namespace {

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The end of the run of digits, or of other characters, that starts at `from`.
std::size_t RunEnd(std::string_view text, std::size_t from)
{
    // `from` must lie inside the text. A run has at least one character, so a caller that steps
    // from run to run always moves on.
    const bool digits = IsDigit(text[from]);
    std::size_t end = from + 1;
    while (end < text.size() && IsDigit(text[end]) == digits)
        ++end;
    return end;
}

// Two runs of digits by value: without leading zeros the longer is larger, equal lengths
// compare digit by digit. No conversion, so no length overflows.
int CompareDigitRuns(std::string_view a, std::string_view b)
{
    // For a run of zeros only, the search gives npos and the minimum cuts the whole run, so "000"
    // equals "0". "007" against "12" becomes "7" against "12", and the shorter one is smaller.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return Sign(a.compare(b));
}

struct EntryRec {
    std::string Name;
    std::string Path;
    bool Folder = false;
};

// Adds the MPEG audio files of `folder` and its subfolders to `out`, in natural order.
void ExpandFolder(const fs::path& folder, const TextCompare& compare, std::set<fs::path>& visited,
                  ExpandedInputsInfo& out)
{
    std::error_code ec;
    // The canonical path resolves links, so a link to a parent has the parent's identity and the
    // recursion ends there. Entries stay in `visited` after the return, so a folder reached by two
    // ways within one walk is listed once.
    fs::path identity = fs::canonical(folder, ec);
    if (ec)
        identity = folder.lexically_normal();
    if (!visited.insert(identity).second)
        return;

    std::vector<EntryRec> entries;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        out.Errors.push_back({folder.string(), ec});
        return;
    }
    // `ec` is checked after the loop as well as inside it, since a failed increment can leave the
    // iterator at the end.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        // Kept apart from `ec`: an entry whose type cannot be found, such as a dangling link, is
        // skipped and does not count as a failed listing.
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            entries.push_back({std::move(name), it->path().string(), true});
        } else if (it->is_regular_file(typeError) && HasMPEGExtension(name)) {
            entries.push_back({std::move(name), it->path().string(), false});
        }
    }
    if (ec) {
        // The listing broke off: what was read so far is still taken.
        out.Errors.push_back({folder.string(), ec});
    }

    // A directory is listed in no defined order. Files and subfolders are sorted together, so a
    // subfolder's files land between its neighbours.
    std::stable_sort(entries.begin(), entries.end(), [&](const EntryRec& a, const EntryRec& b) {
        return CompareNames(a.Name, b.Name, SortMode::Natural, compare) < 0;
    });
    for (EntryRec& entry : entries) {
        if (entry.Folder)
            ExpandFolder(entry.Path, compare, visited, out);
        else
            out.Files.push_back(std::move(entry.Path));
    }
}

} // namespace

TextCompare CollateTextCompare(const std::locale& locale)
{
    // The locale is captured by value: the facet lives as long as a locale that holds it, so the
    // function may outlive the caller's object.
    return [locale](std::string_view a, std::string_view b) {
        const auto& collate = std::use_facet<std::collate<char>>(locale);
        return collate.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    };
}

TextCompare EnvironmentTextCompare()
{
    std::locale locale = std::locale::classic();
    try {
        locale = std::locale("");
    } catch (const std::runtime_error&) {
        // An unknown locale in the environment: byte order it is.
    }
    return CollateTextCompare(locale);
}

int CompareNames(std::string_view a, std::string_view b, SortMode mode, const TextCompare& compare)
{
    if (mode == SortMode::Natural) {
        std::size_t i = 0;
        std::size_t j = 0;
        // "Track 2" against "Track 10": the runs "Track " are equal, then 2 is less than 10 and
        // the result is -1. A run of digits against one of other characters goes to `compare`.
        while (i < a.size() && j < b.size()) {
            const std::size_t iEnd = RunEnd(a, i);
            const std::size_t jEnd = RunEnd(b, j);
            const std::string_view runA = a.substr(i, iEnd - i);
            const std::string_view runB = b.substr(j, jEnd - j);
            const int order = IsDigit(a[i]) && IsDigit(b[j]) ? CompareDigitRuns(runA, runB)
                                                             : Sign(compare(runA, runB));
            if (order != 0)
                return order;
            i = iEnd;
            j = jEnd;
        }
    }
    // Reached in natural mode when one name runs out with all runs equal so far, as for "a1" and
    // "a01" or "a" and "a1".
    return Sign(compare(a, b));
}

std::vector<std::size_t> SortedOrder(const std::vector<std::string>& names, SortMode mode,
                                     const TextCompare& compare)
{
    // Indices are sorted and the names stay put: the first element is the index of the name that
    // comes first, so {"b", "a"} gives {1, 0}.
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return CompareNames(names[a], names[b], mode, compare) < 0;
    });
    return order;
}

bool HasMPEGExtension(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Searched after the last slash only, so a dot in a folder's name does not count. A distance
    // of 4 from the end means the dot and exactly three characters: "a.mp3" has 5 - 1 = 4,
    // "a.mpeg" has 5 and is refused.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot != 4)
        return false;
    return EqualAsciiNoCase(name.substr(dot + 1, 2), "mp") &&
           (name[dot + 3] == '3' || name[dot + 3] == '2');
}

ExpandedInputsInfo ExpandFolders(const std::vector<std::string>& paths, const TextCompare& compare)
{
    ExpandedInputsInfo out;
    for (const std::string& path : paths) {
        std::error_code ec;
        // Empty, missing and plain file paths all go to the other branch unchecked, so they stay
        // visible in Files.
        if (!path.empty() && fs::is_directory(fs::status(path, ec))) {
            // New for each given path: a folder given twice is expanded twice.
            std::set<fs::path> visited;
            // The counts before the walk. A folder is empty only if neither grows, so one that
            // could not be listed is not called empty.
            const std::size_t files = out.Files.size();
            const std::size_t errors = out.Errors.size();
            ExpandFolder(path, compare, visited, out);
            if (out.Files.size() == files && out.Errors.size() == errors)
                out.EmptyFolders.push_back(path);
        } else {
            out.Files.push_back(path);
        }
    }
    return out;
}

} // namespace varnholt
