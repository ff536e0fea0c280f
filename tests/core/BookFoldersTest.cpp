/*
 * Tests how folders on disk become books: which number a disc folder's name carries, which audio
 * files a book takes and in what order, and which folders are books at all. DiscNumber is checked
 * on names alone. ListBooks runs on a real tree that each test builds in its own temporary folder,
 * and returns BookInfo records whose files, left-out folders and errors are compared as full
 * paths.
 */
#include "merge/BookFolders.h"

#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <locale>
#include <optional>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

namespace fs = std::filesystem;

// The classic locale collates by byte value, so the expected orders do not depend on the locale of
// the machine running the tests.
const TextCompare ByteOrder = CollateTextCompare(std::locale::classic());

struct DiscNameCase {
    std::string Name;
    std::string Folder;
    std::optional<std::uint64_t> Number;
};

class DiscNumberTest : public ::testing::TestWithParam<DiscNameCase> {};

TEST_P(DiscNumberTest, NameGivesNumber)
{
    EXPECT_EQ(DiscNumber(GetParam().Folder), GetParam().Number);
}

// Up to 18 digits are accepted, not counting leading zeros: three zeros before eighteen nines
// still give a number, while 1 followed by eighteen zeros has 19 digits and gives none. "CD 0"
// yields the number 0, which differs from having no number. What follows the digits matters too:
// "CD3(bonus)" is disc 3, but the letter in "CD 1a" rules the name out.
INSTANTIATE_TEST_SUITE_P(
    Names, DiscNumberTest,
    ::testing::Values(
        DiscNameCase{"CDSpace", "CD 1", 1}, DiscNameCase{"CDJoined", "CD1", 1},
        DiscNameCase{"LowerCase", "cd 2", 2}, DiscNameCase{"Disc", "Disc 10", 10},
        DiscNameCase{"DiskUpper", "DISK 3", 3}, DiscNameCase{"Part", "Part 4", 4},
        DiscNameCase{"LeadingZeros", "CD 007", 7}, DiscNameCase{"Zero", "CD 0", 0},
        DiscNameCase{"Underscore", "Disc_2", 2}, DiscNameCase{"Hash", "Disc #3", 3},
        DiscNameCase{"SeveralSeparators", "cd - 05", 5},
        DiscNameCase{"TitleBehind", "CD 2 - The Return", 2},
        DiscNameCase{"OfCount", "Disc 1 of 3", 1}, DiscNameCase{"Bracket", "CD3(bonus)", 3},
        DiscNameCase{"EighteenDigits", "CD 999999999999999999", 999999999999999999},
        DiscNameCase{"ZerosBeforeEighteen", "CD 000999999999999999999", 999999999999999999},
        DiscNameCase{"NineteenDigits", "CD 1000000000000000000", std::nullopt},
        DiscNameCase{"WordAlone", "CD", std::nullopt},
        DiscNameCase{"WordAndSpace", "Disc ", std::nullopt},
        DiscNameCase{"Plural", "CDs", std::nullopt},
        DiscNameCase{"LongerWord", "Discography 2", std::nullopt},
        DiscNameCase{"LetterAfterNumber", "CD 1a", std::nullopt},
        DiscNameCase{"WordInside", "Bonus CD 2", std::nullopt},
        DiscNameCase{"OtherWord", "Volume 2", std::nullopt},
        DiscNameCase{"NumberFirst", "1 CD", std::nullopt}, DiscNameCase{"Empty", "", std::nullopt}),
    RowName{});

class ListBooksTest : public TempDirTest {
protected:
    // One byte of content is enough, as the listing takes these files by their names and not as
    // playable audio. Parent folders are made on the way, so the order of the calls is free.
    void Touch(const std::string& relative)
    {
        const fs::path path = m_dir.Path() / relative;
        fs::create_directories(path.parent_path());
        WriteFileBytes(path.string(), BytesOf("x"));
    }
    void Folder(const std::string& relative) { fs::create_directories(m_dir.Path() / relative); }
    // Turns relative names into full paths in the order given, because the comparisons check order
    // as well as content.
    std::vector<std::string> Files(std::vector<std::string> relative) const
    {
        for (std::string& path : relative)
            path = File(path);
        return relative;
    }
};

TEST_F(ListBooksTest, OwnFilesThenDiscFoldersByNumber)
{
    for (const char* name :
         {"Book/Track 10.mp3", "Book/Track 2.mp3", "Book/cover.jpg", "Book/CD 10/a.mp3",
          "Book/CD 2/b.mp3", "Book/CD 2/a.mp3", "Book/cd1/z.mp3", "Book/Disc 1/y.MP2",
          "Book/CD 2/Part 1/deep.mp3", "Book/CD 2/Scans/scan.mp3", "Book/Extras/bonus.mp3",
          "Book/Artwork/front.jpg", "Book/.hidden/h.mp3", "Book/.h.mp3"})
        Touch(name);
    fs::create_symlink(File("Book/missing.mp3"), File("Book/Track 30.mp3"));
    // The links come after the Touch calls, which create the Book folder they are placed in. This
    // one has a valid disc name, so only its target can keep it from being taken as disc 3.
    fs::create_directory_symlink(File("Book"), File("Book/CD 3"));

    const std::vector<BookInfo> books = ListBooks({File("Book")}, "", ByteOrder);
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].Name, "Book");
    EXPECT_EQ(books[0].Folder, File("Book"));
    // A link that leads nowhere stays, for the merge to name; a disc that is a link back to
    // the book is not taken twice. Equal numbers: in natural order of their names.
    EXPECT_EQ(books[0].Files,
              Files({"Book/Track 2.mp3", "Book/Track 10.mp3", "Book/Track 30.mp3",
                     "Book/Disc 1/y.MP2", "Book/cd1/z.mp3", "Book/CD 2/a.mp3", "Book/CD 2/b.mp3",
                     "Book/CD 2/Part 1/deep.mp3", "Book/CD 10/a.mp3"}));
    // Both folders hold audio but have no disc name, so they are reported instead of silently
    // dropped. Artwork holds only a picture and is not mentioned, nor is the hidden folder. "CD
    // 2/Part 1" has a disc name, so its file is part of the book.
    EXPECT_EQ(books[0].LeftOut, Files({"Book/Extras", "Book/CD 2/Scans"}));
    EXPECT_TRUE(books[0].Errors.empty());
}

TEST_F(ListBooksTest, FolderWithoutAudioOrDiscsHoldsBooks)
{
    for (const char* name : {"Library/B Book/1.mp3", "Library/A Author/Second/CD 1/1.mp3",
                             "Library/A Author/First/1.mp3", "Library/A Author/notes.txt",
                             "Library/Artwork/x.jpg", "Library/Joined/old.mp3", "Discs/CD 1/1.mp3"})
        Touch(name);
    // An empty folder below a library adds no book, whereas "Nothing", named directly in the call,
    // does come back as one.
    Folder("Library/Empty");
    Folder("Nothing/Inside");

    // The output folder is never a book, also inside a library.
    const std::vector<BookInfo> books =
        ListBooks({File("Library"), File("Discs"), File("Nothing"), File("Library/B Book/")},
                  File("Library/Joined"), ByteOrder);
    std::vector<std::string> folders, names;
    for (const BookInfo& book : books) {
        folders.push_back(book.Folder);
        names.push_back(book.Name);
    }
    // "B Book" appears twice, once found inside the library and once given by its own path, so
    // repeated folders are not merged. The given path keeps its trailing slash here, while the
    // name below comes out without it.
    EXPECT_EQ(folders, Files({"Library/A Author/First", "Library/A Author/Second", "Library/B Book",
                              "Discs", "Nothing", "Library/B Book/"}));
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "B Book", "Discs", "Nothing",
                                               "B Book"}));
    EXPECT_EQ(books[1].Files, Files({"Library/A Author/Second/CD 1/1.mp3"}));
    // A folder that comes to no book is one, empty, for the runner to name.
    EXPECT_TRUE(books[4].Files.empty());
    EXPECT_TRUE(books[4].Errors.empty());
}

TEST_F(ListBooksTest, PathThatIsNoFolderIsABookWithAnError)
{
    Touch("a.mp3");
    // One bad path does not stop the others: three inputs give three books in input order, each
    // with its own error and no files.
    const std::vector<BookInfo> books =
        ListBooks({File("a.mp3"), File("missing"), ""}, "", ByteOrder);
    ASSERT_EQ(books.size(), 3u);
    EXPECT_EQ(books[0].Name, "a.mp3");
    ASSERT_EQ(books[0].Errors.size(), 1u);
    EXPECT_EQ(books[0].Errors[0].Error, std::errc::not_a_directory);
    ASSERT_EQ(books[1].Errors.size(), 1u);
    EXPECT_EQ(books[1].Errors[0].Path, File("missing"));
    EXPECT_EQ(books[1].Errors[0].Error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(books[2].Errors.size(), 1u);
    for (const BookInfo& book : books)
        EXPECT_TRUE(book.Files.empty());
}

} // namespace
} // namespace varnholt::test
