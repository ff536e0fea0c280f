/*
 * Checks that a file is replaced through a temporary file, so the target keeps its old bytes until
 * Commit. TFileReplacement is driven step by step, from Create through Append and WriteAt to
 * Commit or Discard, while ReplaceFileContents does a replacement in one call. Folder listings
 * show whether temporary files are left behind.
 */
#include "formats/FileReplacement.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace varnholt::test {
namespace {

namespace fs = std::filesystem;

class FileReplacementTest : public TempDirTest {
protected:
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, so sorting is needed before lists can be
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileReplacementTest, NewContentAppearsOnlyAtCommit)
{
    const std::string target = File("out.mp3");
    WriteFileBytes(target, BytesOf("old"));
    // This looks like a backup of the target, so the temporary file must take another name and
    // leave it alone.
    WriteFileBytes(File("out.mp3~"), BytesOf("the user's"));
    TFileReplacement file;
    ASSERT_TRUE(file.Create(target));
    EXPECT_TRUE(IsReplacementTempName(fs::path(file.TempName()).filename().string(), "out.mp3"));
    ASSERT_TRUE(file.Append(BytesOf("new ")));
    ASSERT_TRUE(file.Append(BytesOf("content")));
    // Overwrites the "n" of "new content" in place, without moving the end of the data.
    ASSERT_TRUE(file.WriteAt(BytesOf("N"), 0));
    EXPECT_TRUE(BytesEqual(BytesOf("old"), ReadFileBytes(target)));
    // Target, backup and temporary file: the new content is being written in the target's own
    // folder.
    EXPECT_EQ(Names().size(), 3u);
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(BytesEqual(BytesOf("New content"), ReadFileBytes(target)));
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.mp3", "out.mp3~"}));
}

TEST_F(FileReplacementTest, EveryFailureRemovesTheTemporaryFile)
{
    const std::string target = File("out.mp3");
    WriteFileBytes(target, BytesOf("old"));
    {
        // The inner scopes matter: the destructor must have run before the folder is listed below.
        TFileReplacement dropped; // never committed
        ASSERT_TRUE(dropped.Create(target));
        ASSERT_TRUE(dropped.Append(BytesOf("new")));
    }
    {
        TFileReplacement discarded;
        ASSERT_TRUE(discarded.Create(target));
        discarded.Discard();
        EXPECT_FALSE(discarded.Commit());
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"out.mp3"});
    EXPECT_TRUE(BytesEqual(BytesOf("old"), ReadFileBytes(target)));

    // A folder or a FIFO under the target's name is not replaced; a missing folder fails.
    fs::create_directory(File("folder"));
    // A FIFO exists but is no regular file, and the last listing checks that it is still there.
    ASSERT_EQ(::mkfifo(File("pipe").c_str(), 0600), 0);
    std::string reason;
    EXPECT_FALSE(ReplaceFileContents(File("folder"), BytesOf("x"), &reason));
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_FALSE(ReplaceFileContents(File("pipe"), BytesOf("x"), &reason));
    EXPECT_FALSE(ReplaceFileContents(File("none/out.mp3"), BytesOf("x"), &reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "out.mp3", "pipe"}));
}

TEST_F(FileReplacementTest, KeepsPermissionBitsAndLinks)
{
    const std::string real = File("real.mp3");
    WriteFileBytes(real, BytesOf("old"));
    fs::permissions(real, fs::perms::owner_read | fs::perms::group_read);
    const std::string link = File("link.mp3");
    fs::create_symlink(real, link);
    // Writing through the link must change the file it points to and leave the link a link.
    ASSERT_TRUE(ReplaceFileContents(link, BytesOf("new")));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(BytesEqual(BytesOf("new"), ReadFileBytes(real)));
    // The file starts as 0440 and ends as 0640: the group bit is kept and owner write is added.
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

} // namespace
} // namespace varnholt::test
