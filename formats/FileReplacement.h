#pragma once
// Replacing a file by name in one step: the new content goes into a temporary file created
// exclusively in the target's folder (".varnholt-<pid>-<random>.tmp", whatever the target is
// called), which is flushed, closed with a check, renamed over the target and followed by a
// flush of the folder. Until that rename the target keeps its old content; every failure path
// removes the temporary file, except the two that leave the new content for KeepBeside.
//
// Symbolic links: the name is replaced, not what a link there points to, unless the link is
// trusted: owned by the running user or by root, and, in a world-writable folder with the sticky
// bit, owned by the running user or by the folder's owner (the kernel's rule for links in such
// folders). A trusted link is followed when it, and every link it leads through, is trusted and
// the chain ends at an existing file; the link stays and the file it leads to is replaced. A link
// that is not trusted, or that leads to a missing file or into a loop, is itself replaced.
//
// What Create resolves is held: the folders as open descriptors, the file's name in its folder.
// Commit checks again that the target's folder path still names the same folder and that the
// name still leads to the same place, and renames relative to the held folder.

#include "formats/FileAccess.h"

#include <cstdint>
#include <span>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace varnholt {

// True when `name` (a file name without folder) is a temporary file of this kind.
bool IsReplacementTempName(const std::string& name);
// The same: the names do not carry the target's name, so `targetFileName` does not narrow the
// match (kept for callers written when they did).
bool IsReplacementTempName(const std::string& name, const std::string& targetFileName);

// How Create treats a symbolic link at the target's name.
enum class LinkRule {
    FollowTrusted, // followed as the unit's rule says; otherwise the link is replaced
    ReplaceLink,   // never followed: the link itself is replaced
};

// What Commit does when a file stands at the target's name.
enum class ExistingRule {
    Replace,      // it is replaced
    KeepExisting, // it is kept: Create fails when one exists, Commit when one appeared meanwhile
};

// Why a Commit failed without removing the temporary file (see KeepBeside).
enum class CommitProblem {
    None,
    Appeared, // ExistingRule::KeepExisting, and a file or link now stands at the name
    Changed,  // the name now leads elsewhere than at Create (a link put there, changed or gone)
};

// An exclusive lock (flock) on a folder, released when the object goes.
class TFolderLock {
public:
    TFolderLock() = default;
    explicit TFolderLock(TFileDescriptor fd) : m_fd(std::move(fd)) {}
    // True when the lock is held; false where the folder cannot be opened or locked.
    bool Held() const { return m_fd.IsOpen(); }

private:
    TFileDescriptor m_fd;
};

class TFileReplacement {
public:
    TFileReplacement() = default;
    // Removes the temporary file unless Commit or KeepBeside has put it in place.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Resolves `target` by the unit's rule and creates the temporary file in the folder of the
    // file to replace, readable and writable, with a random name no other file has. An existing
    // target's permission bits are taken over, with the owner's write permission added. False,
    // with Error() set and nothing created, otherwise: EISDIR when the target is a folder (or a
    // trusted link leads to one), EINVAL when it is no regular file, EEXIST when it exists and
    // `existing` keeps it, EPERM when it stands in a folder with the sticky bit and neither it nor
    // the folder belongs to the running user, ENAMETOOLONG for a name longer than the system
    // allows.
    bool Create(const std::string& target, LinkRule links = LinkRule::FollowTrusted,
                ExistingRule existing = ExistingRule::Replace);

    // The open temporary file; -1 before Create or after Commit/Discard.
    int Descriptor() const { return m_fd.Get(); }
    const std::string& TempName() const { return m_tempName; }
    // The file the rename replaces: the target, or the file its trusted link leads to.
    const std::string& TargetName() const { return m_target; }

    // Opens the file to replace for reading into `file`, without following a link, and only when
    // it is still the regular file Create found. False (errno set: ELOOP for a link, ENOENT when
    // there was none, ESTALE when another file stands there now) otherwise.
    bool OpenTarget(TReadFile& file) const;

    // Writes all of `bytes` at `offset`; false with Error() set otherwise (a short write counts
    // as "No space left on device").
    bool WriteAt(std::span<const std::uint8_t> bytes, std::int64_t offset);
    // Writes all of `bytes` behind what was written by Append so far.
    bool Append(std::span<const std::uint8_t> bytes);

    // Flushes the file and closes it (a close error counts); the rename waits for Commit. On
    // failure the temporary file is removed and Error() says why.
    bool Finish();
    // Flushes and closes the file (when Finish has not), checks that the target's folder and the
    // file to replace are still those Create resolved, puts the file in place and flushes the
    // folder (a file system that cannot flush a folder does not fail the commit). With
    // ExistingRule::KeepExisting nothing that appeared meanwhile is replaced (the rename refuses
    // atomically). On failure the target keeps its content and Error() says why; the temporary
    // file is removed, except when Problem() is Appeared or Changed: then KeepBeside can still
    // put the new content under a free name (the destructor or Discard removes it otherwise).
    // When the folder was moved or replaced, Error() is ESTALE.
    bool Commit();
    // Removes the file that stands at the target's name when it is still the regular file Create
    // found and the rule replaces it, ahead of Commit: for the second of a pair of files whose
    // old content must not outlive the commit of the first. True when it is gone or there is
    // nothing this replacement may remove; false with Error() set when the removal failed.
    bool RemoveTarget();
    // After a Commit that failed with a problem: puts the temporary file beside the target under
    // the first free name of "<stem> (1)<ext>", "<stem> (2)<ext>", ... (the stem shortened when
    // the name would be too long); true with `keptName` set to its path, false (temporary file
    // removed) when none could be made.
    bool KeepBeside(std::string& keptName);
    // Closes and removes the temporary file; safe to call at any time.
    void Discard();

    // An exclusive lock on the folder the file goes to, for a caller that commits more than one
    // replacement as a pair; not held when the folder cannot be locked.
    TFolderLock LockFolder() const;

    // Removes the temporary files of this kind in the target's folder that are left behind: owned
    // by the running user, not written for over a minute, and named after a process that no
    // longer runs. Returns their paths. Needs a successful Create.
    std::vector<std::string> RemoveStaleTempFiles() const;

    // errno value of the last failure; 0 when none.
    int Error() const { return m_error; }
    // The system's text for Error(), e.g. "No space left on device".
    std::string ErrorText() const;
    CommitProblem Problem() const { return m_problem; }
    // True once Commit has renamed the file over the target.
    bool Committed() const { return m_committed; }

private:
    bool Fail(int error);
    bool Recheck();

    TFileDescriptor m_fd;          // the temporary file
    TFileDescriptor m_startFolder; // the folder of the name as given
    TFileDescriptor m_folder;      // the folder of the file to replace, when a link led elsewhere
    struct stat m_startFolderStat {};
    struct stat m_folderStat {};
    struct stat m_existing {}; // what stood at the name in m_folder (valid when m_existed)
    std::string m_given;       // the target as given
    std::string m_target;      // the file to replace, as a path
    std::string m_name;        // its name in its folder
    std::string m_folderPath;  // its folder, as a path
    std::string m_tempBase;    // the temporary file's name in that folder
    std::string m_tempName;    // and as a path
    LinkRule m_links = LinkRule::FollowTrusted;
    ExistingRule m_rule = ExistingRule::Replace;
    bool m_existed = false;
    std::int64_t m_appendOffset = 0;
    int m_error = 0;
    CommitProblem m_problem = CommitProblem::None;
    bool m_committed = false;

    int FolderFd() const { return m_folder.IsOpen() ? m_folder.Get() : m_startFolder.Get(); }
};

// Replaces `target` with `bytes` through a TFileReplacement. True when the new file is in
// place; otherwise `reason` (when given) holds the system's text and the target is unchanged.
bool ReplaceFileContents(const std::string& target, std::span<const std::uint8_t> bytes,
                         std::string* reason = nullptr, LinkRule links = LinkRule::FollowTrusted);

} // namespace varnholt
