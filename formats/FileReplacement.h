#pragma once
// Replacing a file in one step: the new content goes into a temporary file created exclusively
// beside the target ("<name>.varnholt-<pid>-<n>.tmp"), which is flushed, closed with a check,
// renamed over the target and followed by a flush of the folder. Until that rename the target
// keeps its old content; every failure path removes the temporary file. Nothing else is ever
// opened, truncated or removed.

#include "formats/FileAccess.h"

#include <cstdint>
#include <span>
#include <string>

namespace varnholt {

// True when `name` is a temporary file of this kind made for `targetFileName` (file names
// without folder).
bool IsReplacementTempName(const std::string& name, const std::string& targetFileName);

class TFileReplacement {
public:
    TFileReplacement() = default;
    // Removes the temporary file unless Commit has put it in place.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Creates the temporary file for `target` (through a symbolic link: for the file it points
    // to, unless `followLink` is false, when the link itself is replaced) with a name no other
    // file has, readable and writable. An existing target's permission
    // bits are taken over, with the owner's write permission added. False, with Error() set and
    // nothing created, otherwise; also when the target exists and is no regular file (EISDIR
    // for a folder, EINVAL for anything else).
    bool Create(const std::string& target, bool followLink = true);

    // The open temporary file; -1 before Create or after Commit/Discard.
    int Descriptor() const { return m_fd.Get(); }
    const std::string& TempName() const { return m_tempName; }
    // The file the rename replaces (the target, or the file its link points to).
    const std::string& TargetName() const { return m_target; }

    // Writes all of `bytes` at `offset`; false with Error() set otherwise (a short write counts
    // as "No space left on device").
    bool WriteAt(std::span<const std::uint8_t> bytes, std::int64_t offset);
    // Writes all of `bytes` behind what was written by Append so far.
    bool Append(std::span<const std::uint8_t> bytes);

    // Flushes the file and closes it (a close error counts); the rename waits for Commit. On
    // failure the temporary file is removed and Error() says why.
    bool Finish();
    // Flushes the file, closes it (when Finish has not) (a close error counts), renames it over the
    // target and flushes the folder (a file system that cannot flush a folder does not fail the
    // commit). On failure the temporary file is removed, the target keeps its content and Error()
    // says why.
    bool Commit();
    // Closes and removes the temporary file; safe to call at any time.
    void Discard();

    // errno value of the last failure; 0 when none.
    int Error() const { return m_error; }
    // The system's text for Error(), e.g. "No space left on device".
    std::string ErrorText() const;
    // True once Commit has renamed the file over the target.
    bool Committed() const { return m_committed; }

private:
    bool Fail(int error);

    TFileDescriptor m_fd;
    std::string m_target;
    std::string m_tempName;
    std::int64_t m_appendOffset = 0;
    int m_error = 0;
    bool m_committed = false;
};

// Replaces `target` with `bytes` through a TFileReplacement. True when the new file is in
// place; otherwise `reason` (when given) holds the system's text and the target is unchanged.
bool ReplaceFileContents(const std::string& target, std::span<const std::uint8_t> bytes,
                         std::string* reason = nullptr, bool followLink = true);

// Flushes the folder that holds `fileName` (its directory entries, after a rename); true when
// done.
bool SyncFolderOf(const std::string& fileName);

} // namespace varnholt
