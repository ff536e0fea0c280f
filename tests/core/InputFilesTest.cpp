/*
 * Checks how input paths are ordered, recognised and expanded. CompareNames is tested first as a
 * pairwise rule, then for consistency over many names, and then through SortedOrder, which returns
 * indexes instead of names. ExpandFolders is run on real folder trees and relies on the same
 * natural order and on a compare function handed in by the caller. Most tests pass ByteOrder, so
 * the results do not depend on the locale of the machine.
 */
#include "merge/InputFiles.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <locale>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnholt::test {
namespace {

namespace fs = std::filesystem;

// Byte order: the collation of the classic locale, as in a minimal environment.
const TextCompare ByteOrder = CollateTextCompare(std::locale::classic());

// One pair of names with the result expected in each mode. The results are compared exactly, so
// they have to be -1, 0 or 1 and not just any number of the right sign.
struct NameOrderCase {
    std::string Name;
    std::string A;
    std::string B;
    int Plain;   // CompareNames(A, B) in plain mode
    int Natural; // and in natural mode
};

class NameOrderTest : public ::testing::TestWithParam<NameOrderCase> {};

// The swapped call must give the negated result, so each row covers both argument orders and an
// equal pair must give 0 twice.
TEST_P(NameOrderTest, ComparesBothWaysRound)
{
    const NameOrderCase& c = GetParam();
    EXPECT_EQ(CompareNames(c.A, c.B, SortMode::Plain, ByteOrder), c.Plain);
    EXPECT_EQ(CompareNames(c.B, c.A, SortMode::Plain, ByteOrder), -c.Plain);
    EXPECT_EQ(CompareNames(c.A, c.B, SortMode::Natural, ByteOrder), c.Natural);
    EXPECT_EQ(CompareNames(c.B, c.A, SortMode::Natural, ByteOrder), -c.Natural);
}

// In the first row plain mode compares the characters 2 and 1 and puts Track 10 first, while
// natural mode compares the numbers 2 and 10. The long rows hold numbers beyond 64 bits:
// 18446744073709551616 is 2 to the power of 64, so a conversion to a 64-bit integer would
// overflow. In DigitAgainstSpace the first runs are "Track" and "Track ", and the shorter one
// comes first before any number is looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameOrderTest,
    ::testing::Values(
        NameOrderCase{"TwoBeforeTen", "Track 2.mp3", "Track 10.mp3", 1, -1},
        NameOrderCase{"NineBeforeTenAtTheStart", "9 Intro.mp3", "10 Outro.mp3", 1, -1},
        NameOrderCase{"Equal", "Track 1.mp3", "Track 1.mp3", 0, 0},
        NameOrderCase{"NoDigitsAsPlain", "Alpha.mp3", "Beta.mp3", -1, -1},
        // Case-sensitive as the collation is: in byte order every capital comes first.
        NameOrderCase{"CaseKeptFromCollation", "b1.mp3", "B2.mp3", 1, 1},
        NameOrderCase{"EmptyFirst", "", "a", -1, -1},
        NameOrderCase{"PrefixFirst", "Track 1", "Track 1b", -1, -1},
        NameOrderCase{"LaterRunDecides", "CD1 Track 9", "CD1 Track 10", 1, -1},
        NameOrderCase{"EarlierRunDecides", "CD2 Track 1", "CD10 Track 9", 1, -1},
        // Equal values: only then the plain order of the whole names decides.
        NameOrderCase{"LeadingZerosTieToPlain", "Track 01", "Track 1", -1, -1},
        NameOrderCase{"ZeroRunsEqualValue", "a00", "a0", 1, 1},
        NameOrderCase{"LongerThan64Bits", "n123456789012345678901234567890", "n99", -1, 1},
        NameOrderCase{"EqualLongRunsThenText", "n18446744073709551616b", "n18446744073709551616a",
                      1, 1},
        // A run of digits against other characters: the collation of the two runs.
        NameOrderCase{"DigitAgainstLetter", "Track 10", "Track A", -1, -1},
        NameOrderCase{"DigitAgainstSpace", "Track10", "Track 2", 1, -1},
        // Non-ASCII digits are other characters (U+0661 ARABIC-INDIC DIGIT ONE).
        NameOrderCase{"OnlyASCIIDigits", "x\xD9\xA1", "x2", 1, 1}),
    test::RowName());

// The names mix leading zeros, equal values, digits at the start and digits next to text, because
// a tie rule applied too early breaks transitivity in such mixtures. Sorting with a compare that
// is not a consistent order is undefined behaviour in the standard library.
TEST(NameOrderTest, OrderIsConsistentOverMixedNames)
{
    // Antisymmetric and transitive on every pair and triple, so a sort is well defined.
    const std::vector<std::string> names{
        "",    "1",       "01",       "001",      "2",         "10",    "a",     "A",   "a1",
        "a01", "a2",      "a10",      "a10b",     "a1b",       "a 2",   "a-10",  "B",   "b2",
        "b10", "Track 9", "Track 09", "Track 10", "Track 10a", "x99y1", "x099y", "x99y"};
    for (const SortMode mode : {SortMode::Plain, SortMode::Natural}) {
        for (const std::string& a : names) {
            for (const std::string& b : names) {
                const int ab = CompareNames(a, b, mode, ByteOrder);
                // The loops also pair each name with itself, where this can hold only if the
                // result is 0.
                ASSERT_EQ(ab, -CompareNames(b, a, mode, ByteOrder)) << a << " / " << b;
                for (const std::string& c : names) {
                    if (ab <= 0 && CompareNames(b, c, mode, ByteOrder) <= 0) {
                        ASSERT_LE(CompareNames(a, c, mode, ByteOrder), 0)
                            << a << " <= " << b << " <= " << c;
                    }
                }
            }
        }
    }
}

TEST(NameOrderTest, PlainIsTheGivenCompareAlone)
{
    // A collation that ignores case: plain mode returns exactly what it says, natural mode uses
    // it for the runs that are not digits and for the final tie.
    const TextCompare ignoreCase = [](std::string_view a, std::string_view b) {
        auto lower = [](std::string_view s) {
            std::string out(s);
            std::transform(out.begin(), out.end(), out.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
            return out;
        };
        return lower(a).compare(lower(b));
    };
    EXPECT_EQ(CompareNames("b.mp3", "B.MP3", SortMode::Plain, ignoreCase), 0);
    EXPECT_EQ(CompareNames("a10.mp3", "B2.mp3", SortMode::Plain, ignoreCase), -1);
    EXPECT_EQ(CompareNames("track 2", "TRACK 10", SortMode::Natural, ignoreCase), -1);
    // The values 02 and 2 are equal, so the whole names decide: with case ignored, "track 02"
    // comes before "track 2" because 0 is below 2.
    EXPECT_EQ(CompareNames("track 02", "TRACK 2", SortMode::Natural, ignoreCase), -1);
    // The final tie goes through the given compare as well, so two names with different bytes can
    // still be equal.
    EXPECT_EQ(CompareNames("Track 2", "track 2", SortMode::Natural, ignoreCase), 0);
}

TEST(NameOrderTest, SortedOrderIsStable)
{
    // The results are positions in this list. In natural mode Track 1 (3) leads, Track 02 (2)
    // precedes the two Track 2 entries through the plain tie, and these keep their given order, 1
    // before 4. In plain mode Track 02 comes first and Track 10 (0) precedes Track 2.
    const std::vector<std::string> names{"Track 10", "Track 2", "Track 02", "Track 1", "Track 2"};
    EXPECT_EQ(SortedOrder(names, SortMode::Natural, ByteOrder),
              (std::vector<std::size_t>{3, 2, 1, 4, 0}));
    EXPECT_EQ(SortedOrder(names, SortMode::Plain, ByteOrder),
              (std::vector<std::size_t>{2, 3, 0, 1, 4}));
    EXPECT_TRUE(SortedOrder({}, SortMode::Natural, ByteOrder).empty());
}

TEST(InputFilesTest, MPEGExtensionInAnyCase)
{
    // A name that is nothing but the extension counts, but the dot is required, and a trailing
    // slash means that the path no longer ends in the extension.
    for (const char* name : {"a.mp3", "a.MP3", "a.Mp2", "dir.x/b.mp2", ".mp3", "a.b.mp3"})
        EXPECT_TRUE(HasMPEGExtension(name)) << name;
    for (const char* name : {"a.mp4", "a.mp", "a.mp33", "mp3", "a.mp3.txt", "x.mp3/", "a_mp3", ""})
        EXPECT_FALSE(HasMPEGExtension(name)) << name;
}

// Builds small trees below the test's temporary folder. Paths given to the helpers are relative to
// it, except for the base of Paths, which is used as given.
class ExpandFoldersTest : public TempDirTest {
protected:
    // Creates the parent folders on the way. The content is a single letter and no audio, so these
    // files can only be picked by name and kind.
    void Touch(const std::string& relative)
    {
        const fs::path path = m_dir.Path() / relative;
        fs::create_directories(path.parent_path());
        WriteFileBytes(path.string(), BytesOf("x"));
    }
    void Folder(const std::string& relative) { fs::create_directories(m_dir.Path() / relative); }
    // Takes the list by value and rewrites that copy, so the expected files can be written
    // relative to the base.
    std::vector<std::string> Paths(const std::string& base, std::vector<std::string> relative)
    {
        for (std::string& path : relative)
            path = (fs::path(base) / path).string();
        return relative;
    }
};

TEST_F(ExpandFoldersTest, MPEGFilesOfTheTreeInNaturalOrder)
{
    const std::string root = File("Book");
    // folder.mp3 is a folder in spite of its name and must be entered, not listed. The names
    // starting with a dot are left out, including everything below .git.
    for (const char* name :
         {"Track 10.mp3", "Track 2.mp3", "Track 1.MP2", "CD 2/b.mp3", "CD 2/sub/c.mp3",
          "CD 10/a.mp3", "folder.mp3/d.mp3", "cover.jpg", "notes.txt", "Track 3.mp3.part",
          ".hidden.mp3", "._Track 4.mp3", ".git/e.mp3"})
        Touch(std::string("Book/") + name);
    Folder("Book/empty");
    ASSERT_EQ(::mkfifo((root + "/pipe.mp3").c_str(), 0600), 0);
    // Following this link would lead back into the same tree again and again, so linked folders
    // are not entered.
    fs::create_directory_symlink(root, root + "/loop");
    // A link to a file is listed under its own name and sorted by it, here as Track 20 and not as
    // its target Track 2. The dangling link in the next line is dropped without an error.
    fs::create_symlink(root + "/Track 2.mp3", root + "/Track 20.mp3");
    fs::create_symlink(root + "/missing.mp3", root + "/Track 30.mp3");

    const ExpandedInputsInfo got = ExpandFolders({root}, ByteOrder);
    // Folders and files are sorted together at each level, and a folder's files appear at the
    // folder's place. CD 2 comes before CD 10 by number, and folder.mp3 comes last because
    // lower-case letters follow capitals in byte order.
    EXPECT_EQ(got.Files,
              Paths(root, {"CD 2/b.mp3", "CD 2/sub/c.mp3", "CD 10/a.mp3", "Track 1.MP2",
                           "Track 2.mp3", "Track 10.mp3", "Track 20.mp3", "folder.mp3/d.mp3"}));
    EXPECT_TRUE(got.Errors.empty());
}

TEST_F(ExpandFoldersTest, OtherPathsStayInTheirPlace)
{
    // Created in reverse, so that the order of creation does not match the expected one.
    Touch("A/2.mp3");
    Touch("A/1.mp3");
    Touch("b.mp3");
    Folder("Empty");
    // Paths that name no folder are left for the list's own check, whatever they are.
    const std::vector<std::string> given{
        File("b.mp3"), File("A"), File("missing.mp3"), File("Empty"), File("A") + "/",
        "notes.txt",   ""};
    const ExpandedInputsInfo got = ExpandFolders(given, ByteOrder);
    // Folder A is given twice, the second time with a trailing slash. Both are expanded where they
    // stand, with equal paths and no doubled slash, and the duplicates are kept.
    EXPECT_EQ(got.Files, (std::vector<std::string>{File("b.mp3"), File("A/1.mp3"), File("A/2.mp3"),
                                                   File("missing.mp3"), File("A/1.mp3"),
                                                   File("A/2.mp3"), "notes.txt", ""}));
    EXPECT_TRUE(got.Errors.empty());
    // Only a given folder that brought no file is named as empty.
    EXPECT_EQ(got.EmptyFolders, std::vector<std::string>{File("Empty")});
}

TEST_F(ExpandFoldersTest, UnreadableFolderIsReportedAndSkipped)
{
    Touch("A/1.mp3");
    Touch("A/Locked/2.mp3");
    // Z sorts after Locked, so its file is found only if the walk goes on past the folder that
    // fails.
    Touch("A/Z/3.mp3");
    // Root reads every folder: the expansion runs as an unprivileged user then, which needs to
    // reach the folders (whatever the umask made of them).
    for (const char* folder : {"", "A", "A/Z"})
        fs::permissions(File(folder), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    fs::permissions(File("A/Locked"), fs::perms::none);
    // The child's findings as bits of its exit code.
    constexpr int WrongFiles = 1, WrongErrorCount = 2, WrongErrorPath = 4, WrongErrorCode = 8;
    // Lies apart from the four bits above, whose sum is 15, and still fits into the 8 bits of an
    // exit code.
    constexpr int Unreachable = 64;
    // The lambda runs in a child process, where a failed expectation would not reach this test. It
    // therefore returns its findings as a number, and the parent does the checking.
    const std::optional<int> code = ExitCodeAsUnprivilegedUser([&] {
        // The folders above the temporary one may be closed to the other user. This is tested
        // first, so that such a machine leads to a skipped test and not to a failure.
        if (::access(File("A/Z").c_str(), R_OK | X_OK) != 0)
            return Unreachable;
        const ExpandedInputsInfo got = ExpandFolders({File("A")}, ByteOrder);
        int wrong = 0;
        if (got.Files != std::vector<std::string>{File("A/1.mp3"), File("A/Z/3.mp3")})
            wrong |= WrongFiles;
        // Returns at once, because the checks below read the first error and there may be none.
        if (got.Errors.size() != 1)
            return wrong | WrongErrorCount;
        if (got.Errors[0].Path != File("A/Locked"))
            wrong |= WrongErrorPath;
        if (got.Errors[0].Error != std::errc::permission_denied)
            wrong |= WrongErrorCode;
        return wrong;
    });
    // Has to come before the assertions and the skip, which leave the function: without these
    // rights an ordinary user could not delete the folder with the file in it.
    fs::permissions(File("A/Locked"), fs::perms::owner_all);
    ASSERT_TRUE(code) << "the expansion hung or crashed";
    ASSERT_NE(*code, NoUnprivilegedUser) << "the child could not become an unprivileged user";
    if (*code == Unreachable)
        GTEST_SKIP() << "an unprivileged user cannot reach " << m_dir.Path()
                     << " (a folder above it is closed to others)";
    // Each bit is tested by itself, so a code of 5 reports both the wrong files and the wrong
    // error path.
    EXPECT_EQ(*code & WrongFiles, 0) << "the readable folders' files";
    EXPECT_EQ(*code & WrongErrorCount, 0) << "one error, for the unreadable folder";
    EXPECT_EQ(*code & WrongErrorPath, 0) << "the error names the unreadable folder";
    EXPECT_EQ(*code & WrongErrorCode, 0) << "the error is permission_denied";
}

} // namespace
} // namespace varnholt::test
