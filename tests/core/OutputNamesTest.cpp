#include "merge/OutputNames.h"

#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

struct ClashRow {
    std::string Name;
    std::string Output;   // names inside the test folder
    std::string Cue;      // empty: no CUE sheet
    std::string FileName; // expected clash (a name inside the folder); empty: none
    std::string Reason;
};

// In the folder: a.mp3 and b.mp3 (the inputs), hard.mp3 a hard link of a.mp3, link.mp3 a
// symbolic link to it, b.cue a hard link of b.mp3, other.mp3 an unrelated file.
class NameClashTest : public TempDirTest, public ::testing::WithParamInterface<ClashRow> {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        WriteFileBytes(File("a.mp3"), BytesOf("a"));
        WriteFileBytes(File("b.mp3"), BytesOf("b"));
        WriteFileBytes(File("other.mp3"), BytesOf("other"));
        fs::create_hard_link(File("a.mp3"), File("hard.mp3"));
        fs::create_symlink(File("a.mp3"), File("link.mp3"));
        fs::create_hard_link(File("b.mp3"), File("b.cue"));
        fs::create_directory(File("sub"));
    }

    std::string Named(const std::string& name) const { return name.empty() ? name : File(name); }
};

TEST_P(NameClashTest, FindsTheFirstClash)
{
    const ClashRow& row = GetParam();
    const auto clash =
        FindNameClash(Named(row.Output), Named(row.Cue), {File("a.mp3"), File("b.mp3")});
    if (row.FileName.empty()) {
        EXPECT_FALSE(clash.has_value()) << clash->FileName << ": " << clash->Reason;
        return;
    }
    ASSERT_TRUE(clash.has_value());
    EXPECT_EQ(clash->FileName, File(row.FileName));
    std::string reason = row.Reason;
    if (const auto at = reason.find('@'); at != std::string::npos)
        reason.replace(at, 1, File(""));
    EXPECT_EQ(clash->Reason, reason);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameClashTest,
    ::testing::Values(
        ClashRow{"NewOutputAndSheet", "out.mp3", "out.cue", "", ""},
        ClashRow{"ExistingOtherFile", "other.mp3", "", "", ""},
        ClashRow{"OutputIsAnInput", "a.mp3", "", "a.mp3", "output is also an input"},
        ClashRow{"OtherSpelling", "sub/../b.mp3", "", "sub/../b.mp3",
                 "output is also an input (@b.mp3)"},
        ClashRow{"HardLink", "hard.mp3", "", "hard.mp3", "output is also an input (@a.mp3)"},
        ClashRow{"SymbolicLink", "link.mp3", "", "link.mp3", "output is also an input (@a.mp3)"},
        // Neither exists: the names alone clash.
        ClashRow{"OutputNamedLikeItsSheet", "X.cue", "X.cue", "X.cue",
                 "output and CUE sheet would be the same file"},
        ClashRow{"SheetIsAHardLinkOfAnInput", "out.mp3", "b.cue", "b.cue",
                 "CUE sheet is also an input (@b.mp3)"},
        ClashRow{"SheetIsAnInput", "out.mp3", "sub/../a.mp3", "sub/../a.mp3",
                 "CUE sheet is also an input (@a.mp3)"},
        // The sheet is checked only when there is one.
        ClashRow{"NoSheet", "out.mp3", "", "", ""}),
    test::RowName());

} // namespace
} // namespace varnholt::test
