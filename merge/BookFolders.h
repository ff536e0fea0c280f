#pragma once
// The books of a join of many folders at once, one output each: which folders are books, which
// of their subfolders are discs joined into them, and the files of each book in merge order.

#include "merge/InputFiles.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

// The words a disc folder's name starts with, compared in any letter case.
inline constexpr std::array<std::string_view, 4> DiscWords{"cd", "disc", "disk", "part"};

// The number a disc folder's name gives: the name starts with one of DiscWords (any case), then
// any run of spaces, '_', '-', '.' or '#', then a number of ASCII digits (at most 18 without its
// leading zeros), then the end of the name or a character that is neither a letter nor a digit
// ("CD 1", "cd02", "Disc_10 - The End", "Part 3 of 4"). Nullopt for any other name ("CDs",
// "Discography", "CD 1a", "Bonus CD 2").
std::optional<std::uint64_t> DiscNumber(std::string_view folderName);

// One book: a folder and the MPEG audio files that go into its output.
struct BookInfo {
    std::string Folder; // as given, or a subfolder of a given folder
    std::string Name;   // the folder's own name, for the output's name; empty for "/"
    // In merge order: the folder's own files in natural order, then its disc folders by number
    // (equal numbers in natural order of their names), each of them in the same way.
    std::vector<std::string> Files;
    // Subfolders of the book or of its discs that are no disc folders but hold MPEG audio, in
    // the order met: left out of the book.
    std::vector<std::string> LeftOut;
    // The book's folders that could not be listed (the book's own folder too, or a given path
    // that is no folder); a book with any cannot be joined as it is.
    std::vector<FolderErrorRec> Errors;
};

// The books in `folders`, in the given order. A folder that holds MP3 or MP2 files of its own or
// a disc folder is a book. One with neither but with subfolders holds books: each subfolder, in
// natural order, is taken as if given (and so on down); those that come to no book and no error
// are skipped, and when all are, the folder is an empty book. A folder with nothing is an empty
// book (no Files, no Errors). Taken are regular files (and links to them) with HasMPEGExtension,
// and such names that are links leading nowhere (so that the merge names them); names that start
// with "." are skipped, and so are the folder `excluded` (by identity; it may be missing) and
// folders already met on the way down. A path that is no folder is a book with an error.
std::vector<BookInfo> ListBooks(const std::vector<std::string>& folders,
                                const std::string& excluded, const TextCompare& compare);

} // namespace varnholt
