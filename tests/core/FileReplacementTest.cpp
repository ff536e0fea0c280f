/*
 * Exercises replacing a file through a temporary one in the same folder: Create picks the place
 * and opens the temporary file, Append and WriteAt fill it, and Commit puts it under the target's
 * name. Discard, or the end of the object, drops it instead, and KeepBeside saves it under a free
 * name after a Commit that found the target taken. The tests change the folder between these calls
 * and then compare both contents and the list of names, so a temporary file left behind shows up.
 * Cases about other users need root and are skipped or left out without it.
 */
#include "formats/FileReplacement.h"

#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnholt::test {
namespace {

namespace fs = std::filesystem;

class FileReplacementTest : public TempDirTest {
protected:
    // Lists only the top level of the test folder, hidden names and links included. Sorting is
    // needed because a directory iterator gives no fixed order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileReplacementTest, NewContentAppearsOnlyAtCommit)
{
    const std::string target = File("out.mp3");
    WriteFileBytes(target, BytesOf("old"));
    // A neighbour with a backup-like name belongs to the user and must come through untouched.
    WriteFileBytes(File("out.mp3~"), BytesOf("the user's"));
    TFileReplacement file;
    ASSERT_TRUE(file.Create(target));
    EXPECT_TRUE(IsReplacementTempName(fs::path(file.TempName()).filename().string()));
    ASSERT_TRUE(file.Append(BytesOf("new ")));
    ASSERT_TRUE(file.Append(BytesOf("content")));
    // Overwrites a byte already appended, turning "new content" into "New content" without moving
    // the end.
    ASSERT_TRUE(file.WriteAt(BytesOf("N"), 0));
    EXPECT_TRUE(BytesEqual(BytesOf("old"), ReadFileBytes(target)));
    // The target, its neighbour and the temporary file; after the commit the third name must be
    // gone.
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
        // Leaving the block without Commit must be enough to remove the temporary file.
        TFileReplacement dropped; // never committed
        ASSERT_TRUE(dropped.Create(target));
        ASSERT_TRUE(dropped.Append(BytesOf("new")));
    }
    {
        TFileReplacement discarded;
        ASSERT_TRUE(discarded.Create(target));
        discarded.Discard();
        // Once discarded there is nothing left to put in place, so Commit has to report failure
        // and not touch the target.
        EXPECT_FALSE(discarded.Commit());
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"out.mp3"});
    EXPECT_TRUE(BytesEqual(BytesOf("old"), ReadFileBytes(target)));

    // A folder or a FIFO under the target's name is not replaced; a missing folder fails.
    fs::create_directory(File("folder"));
    // Nobody reads from this pipe, so opening it for writing in the usual way would block the
    // test; the refusal has to come without that.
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
    // The owner may not write to this file. Replacing it still works, since the new content goes
    // to a new file and not into the old one.
    fs::permissions(real, fs::perms::owner_read | fs::perms::group_read);
    const std::string link = File("link.mp3");
    fs::create_symlink(real, link);
    ASSERT_TRUE(ReplaceFileContents(link, BytesOf("new")));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(BytesEqual(BytesOf("new"), ReadFileBytes(real)));
    // The old bits are carried over and write permission for the owner is added: 0440 becomes
    // 0640.
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The user a test hands links and files to when it runs as root.
constexpr uid_t OtherUser = 65534;

bool IsRoot()
{
    return ::geteuid() == 0;
}

// Changes the owner of a link itself, not of what it leads to, which the link rows depend on.
// Needs root. A failed ASSERT leaves only this helper, so the calling test goes on.
void GiveTo(const std::string& path, uid_t user)
{
    ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
}

// What a replacement through a name made by a row must do.
enum class LinkOutcome {
    Followed, // the file the link leads to gets the content, the link stays
    Replaced, // the link itself gives way to the new file; what it led to is untouched
    Refused,  // Create fails with the row's error, nothing changes
};

// One way to build a name, with the rule to apply and the result expected. Make is a function
// because the paths depend on the temporary folder, which exists only once the test runs.
struct LinkRow {
    const char* Name;
    bool NeedsRoot;
    // Makes the name to replace in `folder`; returns it and sets `behind` to the file a followed
    // link leads to (which holds "old" when it exists).
    std::function<std::string(const std::string& folder, std::string& behind)> Make;
    LinkRule Links;
    LinkOutcome Outcome;
    // Compared only for Refused rows; the others leave it at 0.
    int Error = 0;
};

std::string MakeFile(const std::string& path)
{
    WriteFileBytes(path, BytesOf("old"));
    return path;
}

// The target is stored as given, so it may be relative, missing or part of a loop.
std::string MakeLink(const std::string& target, const std::string& path)
{
    std::filesystem::create_symlink(target, path);
    return path;
}

// With FollowTrusted, a link is followed only if each link on the way belongs to the user and
// something exists at the end. Otherwise the new file takes the place of the first link and
// whatever lies behind it stays as it was. ReplaceLink follows not even the user's own link. A
// followed link that ends at a folder is the one case refused.
const LinkRow LinkRows[] = {
    {"OwnLink", false,
     [](const std::string& d, std::string& behind) {
         behind = MakeFile(d + "/real.mp3");
         return MakeLink(behind, d + "/out.mp3");
     },
     LinkRule::FollowTrusted, LinkOutcome::Followed},
    {"OwnRelativeLinkChain", false,
     [](const std::string& d, std::string& behind) {
         std::filesystem::create_directory(d + "/sub");
         behind = MakeFile(d + "/sub/real.mp3");
         // Both links are relative and must be resolved against the folder they lie in: out.mp3
         // leads to middle.mp3, and that to sub/real.mp3.
         MakeLink("sub/real.mp3", d + "/middle.mp3");
         return MakeLink("middle.mp3", d + "/out.mp3");
     },
     LinkRule::FollowTrusted, LinkOutcome::Followed},
    {"OwnLinkNeverFollowed", false,
     [](const std::string& d, std::string& behind) {
         behind = MakeFile(d + "/real.mp3");
         return MakeLink(behind, d + "/out.mp3");
     },
     LinkRule::ReplaceLink, LinkOutcome::Replaced},
    {"DanglingLink", false,
     [](const std::string& d, std::string& behind) {
         // Never created, so the test can check that no file turns up at the far end of the link.
         behind = d + "/missing.mp3";
         return MakeLink(behind, d + "/out.mp3");
     },
     LinkRule::FollowTrusted, LinkOutcome::Replaced},
    {"LinkIntoMissingFolder", false,
     [](const std::string& d, std::string& behind) {
         behind = d + "/none/missing.mp3";
         return MakeLink(behind, d + "/out.mp3");
     },
     LinkRule::FollowTrusted, LinkOutcome::Replaced},
    {"LinkLoop", false,
     [](const std::string& d, std::string& behind) {
         // The two links lead to each other. The one behind exists as a link, though following it
         // never reaches a file.
         behind = d + "/loop.mp3";
         MakeLink(d + "/out.mp3", behind);
         return MakeLink(behind, d + "/out.mp3");
     },
     LinkRule::FollowTrusted, LinkOutcome::Replaced},
    {"OwnLinkToFolder", false,
     [](const std::string& d, std::string& behind) {
         behind = d + "/folder";
         std::filesystem::create_directory(behind);
         return MakeLink(behind, d + "/out.mp3");
     },
     LinkRule::FollowTrusted, LinkOutcome::Refused, EISDIR},
    {"AnotherUsersLink", true,
     [](const std::string& d, std::string& behind) {
         behind = MakeFile(d + "/real.mp3");
         const std::string link = MakeLink(behind, d + "/out.mp3");
         // The file behind stays the user's own; the link's owner alone decides this row.
         GiveTo(link, OtherUser);
         return link;
     },
     LinkRule::FollowTrusted, LinkOutcome::Replaced},
    {"OwnLinkLeadingThroughAnotherUsersLink", true,
     [](const std::string& d, std::string& behind) {
         behind = MakeFile(d + "/real.mp3");
         // Only the second link is foreign, so checking the first one by itself would wrongly
         // follow the chain.
         GiveTo(MakeLink(behind, d + "/middle.mp3"), OtherUser);
         return MakeLink(d + "/middle.mp3", d + "/out.mp3");
     },
     LinkRule::FollowTrusted, LinkOutcome::Replaced},
    {"OwnLinkInAnotherUsersStickyFolder", true,
     [](const std::string& d, std::string& behind) {
         behind = MakeFile(d + "/real.mp3");
         std::filesystem::create_directory(d + "/sticky");
         // The folder belongs to someone else and is open to all, but the link in it is the user's
         // own, and that is what counts.
         GiveTo(d + "/sticky", OtherUser);
         ::chmod((d + "/sticky").c_str(), 01777);
         return MakeLink(behind, d + "/sticky/out.mp3");
     },
     LinkRule::FollowTrusted, LinkOutcome::Followed},
    {"FolderOwnersLinkInAStickyFolderNotTheUsers", true,
     [](const std::string& d, std::string& behind) {
         behind = MakeFile(d + "/real.mp3");
         std::filesystem::create_directory(d + "/sticky");
         GiveTo(d + "/sticky", OtherUser);
         ::chmod((d + "/sticky").c_str(), 01777);
         const std::string link = MakeLink(behind, d + "/sticky/out.mp3");
         // Owning the folder does not make its owner's link trusted for the user; it is replaced
         // like any other foreign link.
         GiveTo(link, OtherUser);
         return link;
     },
     LinkRule::FollowTrusted, LinkOutcome::Replaced},
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class ReplacementLinkTest : public FileReplacementTest,
                            public ::testing::WithParamInterface<LinkRow> {};

TEST_P(ReplacementLinkTest, FollowsOnlyTrustedLinks)
{
    const LinkRow& row = GetParam();
    if (row.NeedsRoot && !IsRoot())
        GTEST_SKIP() << "needs root to give files to another user";
    std::string behind;
    const std::string name = row.Make(m_dir.Path().string(), behind);
    // Looks at the entry itself without following it. For the loop row, following would end in an
    // error instead of an answer.
    const bool behindExisted = fs::exists(fs::symlink_status(behind));
    const fs::path linkText = fs::read_symlink(name);

    TFileReplacement file;
    const bool created = file.Create(name, row.Links);
    // The refusal comes from Create, before any content is written, and the link must still read
    // as before.
    if (row.Outcome == LinkOutcome::Refused) {
        EXPECT_FALSE(created);
        EXPECT_EQ(file.Error(), row.Error);
        EXPECT_EQ(fs::read_symlink(name), linkText);
        return;
    }
    ASSERT_TRUE(created) << file.ErrorText();
    ASSERT_TRUE(file.Append(BytesOf("new")));
    ASSERT_TRUE(file.Commit()) << file.ErrorText();
    if (row.Outcome == LinkOutcome::Followed) {
        EXPECT_EQ(fs::read_symlink(name), linkText);
        EXPECT_TRUE(BytesEqual(BytesOf("new"), ReadFileBytes(behind)));
        return;
    }
    // Asks about the name itself, so a link left standing fails here even if it leads to a regular
    // file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
    EXPECT_TRUE(BytesEqual(BytesOf("new"), ReadFileBytes(name)));
    EXPECT_EQ(fs::exists(fs::symlink_status(behind)), behindExisted);
    // The loop row must be left out: its second link now leads to the new file and would read
    // "new", not "old".
    if (behindExisted && fs::is_regular_file(fs::symlink_status(behind))) {
        EXPECT_TRUE(BytesEqual(BytesOf("old"), ReadFileBytes(behind)));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplacementLinkTest, ::testing::ValuesIn(LinkRows), test::RowName());

TEST_F(FileReplacementTest, AnotherUsersFileInAStickyFolderIsRefusedAtOnce)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    // As the other user: root's file in a sticky folder may not be replaced by anyone else.
    const std::string sticky = File("sticky");
    fs::create_directory(sticky);
    ::chmod(sticky.c_str(), 01777);
    const std::string target = sticky + "/out.mp3";
    WriteFileBytes(target, BytesOf("old"));
    // Root rights given up with setuid cannot be taken back, so the change of user happens in a
    // child process.
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 1;
        // The group has to change first; after setuid the process no longer has the right to do
        // it.
        if (::setgid(OtherUser) == 0 && ::setuid(OtherUser) == 0) {
            TFileReplacement file;
            // Exit code 0 means Create itself refused with EPERM, 2 any other result; 1 remains if
            // the user could not be changed.
            code = !file.Create(target) && file.Error() == EPERM ? 0 : 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Names(), std::vector<std::string>{"sticky"});
    EXPECT_TRUE(BytesEqual(BytesOf("old"), ReadFileBytes(target)));
}

TEST_F(FileReplacementTest, KeepExistingNeverReplacesAFileThatAppeared)
{
    const std::string target = File("out.mp3");
    {
        WriteFileBytes(target, BytesOf("there before"));
        TFileReplacement file;
        // A target that is already there fails at Create, and no temporary file may be left from
        // the attempt.
        EXPECT_FALSE(file.Create(target, LinkRule::FollowTrusted, ExistingRule::KeepExisting));
        EXPECT_EQ(file.Error(), EEXIST);
        EXPECT_EQ(Names(), std::vector<std::string>{"out.mp3"});
        fs::remove(target);
    }
    // A file, then a link, appears between Create and Commit: each is kept, and the new content
    // goes beside it under the next free name.
    WriteFileBytes(File("out (1).mp3"), BytesOf("the user's"));
    const std::vector<std::function<void()>> appear = {
        [&] { WriteFileBytes(target, BytesOf("appeared")); },
        [&] { fs::create_symlink(File("elsewhere"), target); },
    };
    // "out (1).mp3" is taken, so the first round gets 2. That file stays on disk, so the second
    // round gets 3.
    int next = 2;
    for (const auto& make : appear) {
        TFileReplacement file;
        ASSERT_TRUE(file.Create(target, LinkRule::FollowTrusted, ExistingRule::KeepExisting));
        ASSERT_TRUE(file.Append(BytesOf("merged")));
        // Falls between Create, which saw a free name, and Commit, which must notice that it no
        // longer is.
        make();
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.Problem(), CommitProblem::Appeared);
        std::string kept;
        // The failed Commit has to leave the temporary file in place, as KeepBeside still needs
        // its content.
        ASSERT_TRUE(file.KeepBeside(kept));
        EXPECT_EQ(kept, File("out (" + std::to_string(next++) + ").mp3"));
        EXPECT_TRUE(BytesEqual(BytesOf("merged"), ReadFileBytes(kept)));
        // The link leads to a missing file, so it is compared by its text and not by content.
        if (fs::is_symlink(target)) {
            EXPECT_EQ(fs::read_symlink(target), File("elsewhere"));
        } else {
            EXPECT_TRUE(BytesEqual(BytesOf("appeared"), ReadFileBytes(target)));
        }
        // Removes the link or file itself and frees the name, without which the next Create would
        // fail with EEXIST.
        fs::remove(target);
    }
    EXPECT_TRUE(BytesEqual(BytesOf("the user's"), ReadFileBytes(File("out (1).mp3"))));
    EXPECT_EQ(Names(), (std::vector<std::string>{"out (1).mp3", "out (2).mp3", "out (3).mp3"}));
}

TEST_F(FileReplacementTest, CommitChecksThatTheNameStillLeadsWhereItDid)
{
    const std::string target = File("out.mp3");
    WriteFileBytes(target, BytesOf("old"));
    {
        // Another file in the same place: replaced, as asked.
        TFileReplacement file;
        ASSERT_TRUE(file.Create(target));
        ASSERT_TRUE(file.Append(BytesOf("first")));
        // Same name, different file: what counts is where the name leads, not which file stood
        // there at Create.
        fs::remove(target);
        WriteFileBytes(target, BytesOf("meanwhile"));
        ASSERT_TRUE(file.Commit());
        EXPECT_TRUE(BytesEqual(BytesOf("first"), ReadFileBytes(target)));
    }
    {
        // The user's own link put there now leads elsewhere: nothing is replaced.
        const std::string other = File("other.mp3");
        WriteFileBytes(other, BytesOf("other"));
        TFileReplacement file;
        ASSERT_TRUE(file.Create(target));
        ASSERT_TRUE(file.Append(BytesOf("second")));
        fs::remove(target);
        fs::create_symlink(other, target);
        // Going on would either overwrite other.mp3, which nobody asked for, or destroy the new
        // link, so both must survive.
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.Problem(), CommitProblem::Changed);
        EXPECT_TRUE(BytesEqual(BytesOf("other"), ReadFileBytes(other)));
        file.Discard();
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"other.mp3", "out.mp3"}));
}

TEST_F(FileReplacementTest, AMovedFolderFailsTheCommitAndKeepsNoTemporaryFile)
{
    const std::string folder = File("music");
    fs::create_directory(folder);
    TFileReplacement file;
    ASSERT_TRUE(file.Create(folder + "/out.mp3"));
    ASSERT_TRUE(file.Append(BytesOf("new")));
    // The temporary file moves along with its folder, and the path given to Create leads nowhere
    // from here on.
    fs::rename(folder, File("moved"));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.Error(), ESTALE);
    EXPECT_EQ(file.Problem(), CommitProblem::None);
    // The temporary file was removed from the folder's new place, so the clean-up cannot rely on
    // the old path.
    EXPECT_TRUE(fs::is_empty(File("moved")));
    EXPECT_EQ(Names(), std::vector<std::string>{"moved"});
}

TEST_F(FileReplacementTest, TemporaryNamesAreShortRandomAndOwnKind)
{
    // The longest name a file may have still gets a replacement.
    const std::string target = File(std::string(251, 'n') + ".mp3");
    TFileReplacement first;
    TFileReplacement second;
    ASSERT_TRUE(first.Create(target)) << first.ErrorText();
    // Both replacements of one target are open at once, so their temporary names must differ
    // within a single process.
    ASSERT_TRUE(second.Create(target)) << second.ErrorText();
    const std::string name = fs::path(first.TempName()).filename().string();
    EXPECT_LT(name.size(), 40u) << name;
    // The process id in the name lets a later run tell whether the process that made the file is
    // still there.
    EXPECT_TRUE(name.starts_with(".varnholt-" + std::to_string(::getpid()) + "-")) << name;
    EXPECT_NE(first.TempName(), second.TempName());
    ASSERT_TRUE(first.Commit());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(ReplaceFileContents(File(std::string(256, 'n')), BytesOf("x")));

    struct NameRow {
        const char* Name;
        bool Ours;
    };
    // The whole name must match: the prefix, a process id in digits, a second part in lower case
    // and the ending. Either part being empty, capitals, a ten-digit id, or anything before or
    // after the pattern rules a name out, so users' files are not taken for temporary ones.
    for (const NameRow& row :
         {NameRow{".varnholt-1234-0123456789abcdef.tmp", true}, NameRow{".varnholt-1-a.tmp", true},
          NameRow{"out.mp3.varnholt-1234-1.tmp", false}, NameRow{".varnholt--ab.tmp", false},
          NameRow{".varnholt-12-.tmp", false}, NameRow{".varnholt-12-AB.tmp", false},
          NameRow{".varnholt-x1-ab.tmp", false}, NameRow{".varnholt-1234567890-ab.tmp", false},
          NameRow{".varnholt-12-ab.tmp~", false}})
        EXPECT_EQ(IsReplacementTempName(row.Name), row.Ours) << row.Name;
}

TEST_F(FileReplacementTest, RemovesOnlyTheStaleTemporaryFilesOfEndedProcesses)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Waiting is what frees the id; until then the ended child still holds it and would look like
    // a running process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child); // its id now names no process
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getpid());
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    const auto make = [&](const std::string& name, bool aged) {
        WriteFileBytes(File(name), BytesOf("x"));
        // Has to follow the write, which sets the time to now.
        if (aged)
            fs::last_write_time(File(name), old);
        return name;
    };
    // Meets every condition at once: right kind of name, ended process, old enough, a regular
    // file, the user's own.
    const std::string stale = make(".varnholt-" + dead + "-aa.tmp", true);
    std::vector<std::string> stay = {
        make(".varnholt-" + dead + "-bb.tmp", false),     // fresh
        make(".varnholt-" + alive + "-cc.tmp", true),     // of a running process
        make("notes.varnholt-" + dead + "-dd.tmp", true), // not of the kind
    };
    // Following this link would lead to an old regular file, so a check that does not look at the
    // link itself would be misled.
    fs::create_symlink(File("notes.varnholt-" + dead + "-dd.tmp"),
                       File(".varnholt-" + dead + "-ee.tmp"));
    stay.push_back(".varnholt-" + dead + "-ee.tmp"); // a link, not a file of ours
    if (IsRoot()) {
        stay.push_back(make(".varnholt-" + dead + "-ff.tmp", true)); // another user's
        // Changing the owner leaves the modification time alone, so the file still counts as old.
        GiveTo(File(stay.back()), OtherUser);
    }

    TFileReplacement file;
    ASSERT_TRUE(file.Create(File("out.mp3")));
    // Only the one path is reported, and the object's own temporary file, present in the same
    // folder, is spared too.
    EXPECT_EQ(file.RemoveStaleTempFiles(), std::vector<std::string>{File(stale)});
    file.Discard();
    std::sort(stay.begin(), stay.end());
    EXPECT_EQ(Names(), stay);
}

TEST_F(FileReplacementTest, FolderLockExcludesOtherLockersUntilReleased)
{
    TFileReplacement file;
    ASSERT_TRUE(file.Create(File("out.mp3")));
    const auto tryLock = [&] {
        // A flock lock belongs to the opened folder, not to the process, so opening it anew makes
        // this a rival locker even here. LOCK_NB turns a conflict into a failure; without it the
        // call would wait for a lock this same thread holds.
        const TFileDescriptor folder(::open(m_dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
        return ::flock(folder.Get(), LOCK_EX | LOCK_NB) == 0;
    };
    {
        const TFolderLock lock = file.LockFolder();
        ASSERT_TRUE(lock.Held());
        EXPECT_FALSE(tryLock());
    }
    // The replacement is still open, so it is the end of the TFolderLock that gives the folder
    // free.
    EXPECT_TRUE(tryLock());
}

} // namespace
} // namespace varnholt::test
