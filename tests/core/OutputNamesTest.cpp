#include "merge/OutputNames.h"

#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace varnholt::test {
namespace {

struct ClashRow {
    std::string Name;
    std::string Output;   // names inside the test folder
    std::string Cue;      // empty: no CUE sheet
    std::string FileName; // expected clash (a name inside the folder); empty: none
    NameClash Kind = NameClash::OutputIsInput;
    std::string InputName; // the input named, inside the folder; empty: none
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
        EXPECT_FALSE(clash.has_value()) << clash->FileName;
        return;
    }
    ASSERT_TRUE(clash.has_value());
    EXPECT_EQ(clash->FileName, File(row.FileName));
    EXPECT_EQ(clash->Kind, row.Kind);
    EXPECT_EQ(clash->InputName, Named(row.InputName));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameClashTest,
    ::testing::Values(
        ClashRow{"NewOutputAndSheet", "out.mp3", "out.cue", "", {}, ""},
        ClashRow{"ExistingOtherFile", "other.mp3", "", "", {}, ""},
        ClashRow{"OutputIsAnInput", "a.mp3", "", "a.mp3", NameClash::OutputIsInput, ""},
        ClashRow{"OtherSpelling", "sub/../b.mp3", "", "sub/../b.mp3", NameClash::OutputIsInput,
                 "b.mp3"},
        ClashRow{"HardLink", "hard.mp3", "", "hard.mp3", NameClash::OutputIsInput, "a.mp3"},
        ClashRow{"SymbolicLink", "link.mp3", "", "link.mp3", NameClash::OutputIsInput, "a.mp3"},
        // Neither exists: the names alone clash.
        ClashRow{"OutputNamedLikeItsSheet", "X.cue", "X.cue", "X.cue", NameClash::OutputIsCueSheet,
                 ""},
        ClashRow{"SheetIsAHardLinkOfAnInput", "out.mp3", "b.cue", "b.cue",
                 NameClash::CueSheetIsInput, "b.mp3"},
        ClashRow{"SheetIsAnInput", "out.mp3", "sub/../a.mp3", "sub/../a.mp3",
                 NameClash::CueSheetIsInput, "a.mp3"},
        // The sheet is checked only when there is one.
        ClashRow{"NoSheet", "out.mp3", "", "", {}, ""}),
    test::RowName());

// What an existing name leads to, for the output and the CUE sheet, and the words of each
// refusal as every front end shows them after the name.
TEST_F(NameClashTest, ExistingNamesMustBeReplaceable)
{
    namespace fs = std::filesystem;
    fs::create_directory(File("folder.mp3"));
    ASSERT_EQ(::mkfifo(File("fifo.mp3").c_str(), 0600), 0);
    fs::create_symlink(File("missing.mp3"), File("dangling.mp3"));
    fs::create_symlink(File("loop.mp3"), File("loop.mp3"));
    fs::create_symlink(File("folder.mp3"), File("to-folder.mp3"));
    fs::create_directory(File("folder.cue"));
    const struct {
        const char* Output;
        const char* Cue;
        std::optional<OutputProblem> Problem;
        const char* Named;
        const char* Text;
    } rows[] = {
        {"other.mp3", "", std::nullopt, "", ""},
        {"dangling.mp3", "", std::nullopt, "", ""}, // replaced by name
        {"loop.mp3", "", std::nullopt, "", ""},
        {"folder.mp3", "", OutputProblem::IsFolder, "folder.mp3", "is a folder"},
        {"to-folder.mp3", "", OutputProblem::IsFolder, "to-folder.mp3", "is a folder"},
        {"fifo.mp3", "", OutputProblem::NotRegularFile, "fifo.mp3",
         "is not a regular file and cannot be replaced"},
        {"folder.mp3", "folder.cue", OutputProblem::IsFolder, "folder.mp3", "is a folder"},
        {"out.mp3", "folder.cue", OutputProblem::IsFolder, "folder.cue", "is a folder"},
        {"hard.mp3", "", OutputProblem::IsInput, "hard.mp3", "is one of the files to merge"},
        {"X.cue", "X.cue", OutputProblem::IsCueSheet, "X.cue",
         "would be both the output and its CUE sheet"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Output);
        const std::optional<OutputRefusalRec> refusal =
            CheckOutputNames(File(row.Output), Named(row.Cue), {File("a.mp3"), File("b.mp3")});
        ASSERT_EQ(refusal.has_value(), row.Problem.has_value());
        if (!refusal)
            continue;
        EXPECT_EQ(refusal->Problem, *row.Problem);
        EXPECT_EQ(refusal->FileName, File(row.Named));
        EXPECT_EQ(OutputRefusalText(*refusal), row.Text);
    }
    const OutputRefusalRec unknown{
        "x", OutputProblem::CannotCheck, {}, std::make_error_code(std::errc::permission_denied)};
    EXPECT_EQ(OutputRefusalText(unknown), "cannot be looked up: Permission denied");
}

} // namespace
} // namespace varnholt::test
