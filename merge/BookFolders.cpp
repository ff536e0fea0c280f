/*
 * Turns each given folder into one or more books by walking down until a folder holds audio files
 * of its own, holds a disc folder, or cannot be listed. ListBooks gives each path to a
 * TBookFinder, whose AddFolder chooses between a book and a folder of books, while AddContents
 * gathers a book's files, going down through its disc folders. The set of identities in the finder
 * ties these steps together: a folder is marked before it is walked, so links that form a loop
 * come to an end.
 */
#include "merge/BookFolders.h"

#include "formats/AsciiCase.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace varnholt {

namespace {

namespace fs = std::filesystem;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c)
{
    return LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z';
}

bool IsDiscSeparator(char c)
{
    return c == ' ' || c == '_' || c == '-' || c == '.' || c == '#';
}

// The most significant digits a disc number may have: it fits std::uint64_t.
constexpr std::size_t MaxDiscDigits = 18;

struct NamedPath {
    std::string Name;
    fs::path Path;
};

// One folder's entries that matter here, each group in natural order of the names.
struct FolderListing {
    std::vector<NamedPath> Files;
    std::vector<NamedPath> Folders;
    std::error_code Error; // set when the folder could not be listed, or not to its end
};

// A name for the merge: a regular file (or a link to one), or a link that leads nowhere.
bool TakenAsFile(const fs::directory_entry& entry)
{
    std::error_code ec;
    if (entry.is_regular_file(ec))
        return true;
    if (!entry.is_symlink(ec))
        return false;
    // Reached only for a link that does not lead to a regular file. The status follows the link,
    // so a missing target or a ring of links shows in the error code.
    static_cast<void>(fs::status(entry.path(), ec));
    return ec == std::errc::no_such_file_or_directory ||
           ec == std::errc::too_many_symbolic_link_levels;
}

void SortByName(std::vector<NamedPath>& entries, const TextCompare& compare)
{
    std::stable_sort(entries.begin(), entries.end(), [&](const NamedPath& a, const NamedPath& b) {
        return CompareNames(a.Name, b.Name, SortMode::Natural, compare) < 0;
    });
}

FolderListing ListFolder(const fs::path& folder, const TextCompare& compare)
{
    FolderListing listing;
    std::error_code ec;
    // A failed open or a failed step leaves its code in ec and ends the loop, so the entries read
    // until then are kept beside the error.
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        // Kept apart from ec, so an entry whose type cannot be read does not end the listing. The
        // test below follows links, so a link to a folder counts as a folder.
        std::error_code typeError;
        if (it->is_directory(typeError))
            listing.Folders.push_back({std::move(name), it->path()});
        else if (HasMPEGExtension(name) && TakenAsFile(*it))
            listing.Files.push_back({std::move(name), it->path()});
    }
    listing.Error = ec;
    SortByName(listing.Files, compare);
    SortByName(listing.Folders, compare);
    return listing;
}

// The folder's identity for the loop check: its canonical path, else its normalised path.
fs::path Identity(const fs::path& folder)
{
    std::error_code ec;
    // Resolves links, so two routes to one folder compare equal; when the path cannot be resolved,
    // the fallback works on its text alone.
    fs::path identity = fs::canonical(folder, ec);
    return ec ? folder.lexically_normal() : identity;
}

class TBookFinder {
public:
    TBookFinder(const std::string& excluded, const TextCompare& compare) : m_compare(compare)
    {
        std::error_code ec;
        if (!excluded.empty() && fs::is_directory(fs::status(excluded, ec)))
            m_visited.insert(Identity(excluded));
    }

    // The books `path` stands for, added to `books` (a given path: always at least one).
    void AddGiven(const std::string& path, std::vector<BookInfo>& books)
    {
        BookInfo book = NewBook(path);
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (path.empty() || !fs::is_directory(status)) {
            book.Errors.push_back(
                {path, ec ? ec : std::make_error_code(std::errc::not_a_directory)});
            books.push_back(std::move(book));
            return;
        }
        m_visited.insert(Identity(path));
        if (!AddFolder(std::move(book), books))
            books.push_back(NewBook(path));
    }

private:
    static BookInfo NewBook(const fs::path& folder)
    {
        BookInfo book;
        book.Folder = folder.string();
        std::error_code ec;
        fs::path named = fs::absolute(folder, ec).lexically_normal();
        // A trailing slash leaves no file name: "/data/music/" has the parent "/data/music", which
        // gives "music". The root is its own parent, so its name stays empty.
        if (!named.has_filename())
            named = named.parent_path();
        book.Name = named.filename().string();
        return book;
    }

    // `book`'s folder (already marked as met) as a book, or as a folder of books; false when it
    // comes to no book and no error.
    bool AddFolder(BookInfo book, std::vector<BookInfo>& books)
    {
        FolderListing listing = ListFolder(book.Folder, m_compare);
        const bool hasDisc =
            std::any_of(listing.Folders.begin(), listing.Folders.end(),
                        [](const NamedPath& entry) { return DiscNumber(entry.Name).has_value(); });
        // A listing error also makes a book, as the error is reported there. Files or a disc
        // folder end the descent: the other subfolders become no books of their own.
        if (listing.Error || !listing.Files.empty() || hasDisc) {
            AddContents(book.Folder, listing, book);
            books.push_back(std::move(book));
            return true;
        }
        bool any = false;
        for (const NamedPath& folder : listing.Folders) {
            if (!m_visited.insert(Identity(folder.Path)).second)
                continue;
            // AddFolder stands left of the || so that it runs for every folder not yet met, even
            // once any is true.
            any = AddFolder(NewBook(folder.Path), books) || any;
        }
        return any;
    }

    // The listed `folder`'s files, then its disc folders' in their order, into `book`.
    void AddContents(const fs::path& folder, const FolderListing& listing, BookInfo& book)
    {
        if (listing.Error)
            book.Errors.push_back({folder.string(), listing.Error});
        for (const NamedPath& file : listing.Files)
            book.Files.push_back(file.Path.string());
        struct Disc {
            std::uint64_t Number;
            const NamedPath* Entry;
        };
        std::vector<Disc> discs;
        for (const NamedPath& entry : listing.Folders) {
            // A folder without a disc number is only reported, and only if ExpandFolders finds
            // files in it. It is looked up in m_visited but not marked, since its files do not
            // join the book.
            if (const auto number = DiscNumber(entry.Name))
                discs.push_back({*number, &entry});
            else if (m_visited.count(Identity(entry.Path)) == 0 &&
                     !ExpandFolders({entry.Path.string()}, m_compare).Files.empty())
                book.LeftOut.push_back(entry.Path.string());
        }
        // Stable: equal numbers keep the natural order of their names.
        std::stable_sort(discs.begin(), discs.end(),
                         [](const Disc& a, const Disc& b) { return a.Number < b.Number; });
        for (const Disc& disc : discs) {
            // Two names that lead to the same disc, such as a link "CD 2" to the folder "CD 1",
            // add its files once.
            if (m_visited.insert(Identity(disc.Entry->Path)).second)
                AddContents(disc.Entry->Path, ListFolder(disc.Entry->Path, m_compare), book);
        }
    }

    const TextCompare& m_compare;
    std::set<fs::path> m_visited;
};

} // namespace

std::optional<std::uint64_t> DiscNumber(std::string_view folderName)
{
    for (const std::string_view word : DiscWords) {
        if (folderName.size() <= word.size() ||
            !EqualAsciiNoCase(folderName.substr(0, word.size()), word))
            continue;
        std::size_t at = word.size();
        while (at < folderName.size() && IsDiscSeparator(folderName[at]))
            ++at;
        const std::size_t digits = at;
        while (at < folderName.size() && IsDigit(folderName[at]))
            ++at;
        if (at == digits ||
            (at < folderName.size() && (IsDigit(folderName[at]) || IsAsciiLetter(folderName[at]))))
            continue;
        std::string_view number = folderName.substr(digits, at - digits);
        // Of "007" the 7 is left. In "000" no other digit is found, and the cap at size - 1 keeps
        // one zero, so the value is 0.
        number.remove_prefix(std::min(number.find_first_not_of('0'), number.size() - 1));
        // No word in DiscWords begins another, so no later word could match and the search can end
        // here.
        if (number.size() > MaxDiscDigits)
            return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : number)
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        return value;
    }
    return std::nullopt;
}

std::vector<BookInfo> ListBooks(const std::vector<std::string>& folders,
                                const std::string& excluded, const TextCompare& compare)
{
    std::vector<BookInfo> books;
    for (const std::string& folder : folders) {
        // A new finder for each given path, so folders met under one are not skipped under the
        // next: a path given twice gives its books twice.
        TBookFinder finder(excluded, compare);
        finder.AddGiven(folder, books);
    }
    return books;
}

} // namespace varnholt
