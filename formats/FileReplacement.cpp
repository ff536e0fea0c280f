/*
 * Builds a file's new content under a temporary name and swaps it in with a rename. Create settles
 * which file is replaced and opens the temporary one, WriteAt or Append fill it, Finish flushes
 * and closes it, and Commit renames it, calling Finish first if that is still due. Descriptor and
 * temporary name together hold the state: both set means writable, a name alone means finished and
 * waiting for the rename, no name means nothing to remove. Failures pass through Fail, which keeps
 * the errno value for the caller.
 */
#include "formats/FileReplacement.h"

#include "formats/FileAccess.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace varnholt {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view TempMarker = ".varnholt-";
constexpr std::string_view TempSuffix = ".tmp";

// Counts the temporary files of this process, so two in one folder never meet.
std::atomic<std::uint64_t> NextTempNumber{1};

std::string FolderOf(const std::string& fileName)
{
    const fs::path folder = fs::path(fileName).parent_path();
    // A bare file name has no parent path, and open() refuses an empty one, so the current folder
    // is named instead.
    return folder.empty() ? std::string(".") : folder.string();
}

} // namespace

bool IsReplacementTempName(const std::string& name, const std::string& targetFileName)
{
    const std::string prefix = targetFileName + std::string(TempMarker);
    // The length test demands at least one character between marker and suffix: for "a.mp3" the
    // name "a.mp3.varnholt-.tmp" is refused and "a.mp3.varnholt-321-7.tmp" accepted. What stands
    // between them is not checked.
    return name.size() > prefix.size() + TempSuffix.size() && name.starts_with(prefix) &&
           name.ends_with(TempSuffix);
}

bool SyncFolderOf(const std::string& fileName)
{
    const TFileDescriptor folder(
        ::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.IsOpen() && ::fsync(folder.Get()) == 0;
}

TFileReplacement::~TFileReplacement()
{
    Discard();
}

bool TFileReplacement::Fail(int error)
{
    m_error = error;
    return false;
}

std::string TFileReplacement::ErrorText() const
{
    return std::generic_category().message(m_error);
}

bool TFileReplacement::Create(const std::string& target, bool followLink)
{
    Discard();
    m_error = 0;
    m_committed = false;
    m_appendOffset = 0;
    m_target = target;
    // Through a symbolic link the file it points to is replaced, so the link stays a link.
    std::error_code ec;
    if (followLink && fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec)
            return Fail(ec.value());
        m_target = resolved.string();
    }

    // Only a regular file is replaced: a folder, a FIFO or a device keeps its name.
    struct stat existing {};
    const bool exists = (followLink ? ::stat(m_target.c_str(), &existing)
                                    : ::lstat(m_target.c_str(), &existing)) == 0;
    // With followLink false, lstat sees the link itself, the one kind besides a regular file that
    // is let through.
    if (exists && !S_ISREG(existing.st_mode) && !(!followLink && S_ISLNK(existing.st_mode)))
        return Fail(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    const std::string base = fs::path(m_target).filename().string();
    const std::string folder = fs::path(m_target).parent_path().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + std::string(TempMarker) + std::to_string(::getpid()) + "-" +
                           std::to_string(NextTempNumber.fetch_add(1)) + std::string(TempSuffix);
        m_tempName = folder.empty() ? name : (fs::path(folder) / name).string();
        m_fd = TFileDescriptor(
            ::open(m_tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (m_fd.IsOpen())
            break;
        // Only a name already taken is worth trying again with the next number; any other error is
        // reported at once.
        if (errno != EEXIST) {
            const int error = errno;
            m_tempName.clear();
            return Fail(error);
        }
    }
    if (!m_fd.IsOpen()) {
        m_tempName.clear();
        return Fail(EEXIST);
    }
    // open() filters 0666 through the umask, so the target's bits are set explicitly: 0444 becomes
    // 0644. A replaced link passes no bits on.
    if (exists && S_ISREG(existing.st_mode))
        ::fchmod(m_fd.Get(), (existing.st_mode & 07777) | S_IWUSR);
    return true;
}

bool TFileReplacement::WriteAt(std::span<const std::uint8_t> bytes, std::int64_t offset)
{
    if (!m_fd.IsOpen())
        return Fail(EBADF);
    if (!WriteBytesAt(m_fd.Get(), bytes, offset))
        return Fail(errno);
    return true;
}

bool TFileReplacement::Append(std::span<const std::uint8_t> bytes)
{
    if (!WriteAt(bytes, m_appendOffset))
        return false;
    // Moves on only after a complete write, so a failed piece can be repeated at the same offset.
    // WriteAt called directly leaves this offset alone.
    m_appendOffset += static_cast<std::int64_t>(bytes.size());
    return true;
}

bool TFileReplacement::Finish()
{
    if (!m_fd.IsOpen())
        return Fail(EBADF);
    if (::fsync(m_fd.Get()) != 0) {
        // Saved first, because the system calls in Discard may change errno.
        const int error = errno;
        Discard();
        return Fail(error);
    }
    if (!m_fd.Close()) {
        const int error = errno;
        Discard();
        return Fail(error);
    }
    return true;
}

bool TFileReplacement::Commit()
{
    if (m_tempName.empty() || m_committed)
        return Fail(EBADF);
    if (m_fd.IsOpen() && !Finish())
        return false;
    if (::rename(m_tempName.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        Discard();
        return Fail(error);
    }
    m_committed = true;
    // With the name gone, neither Discard nor the destructor has a file left to unlink.
    m_tempName.clear();
    SyncFolderOf(m_target);
    return true;
}

void TFileReplacement::Discard()
{
    m_fd.Close();
    if (!m_committed && !m_tempName.empty()) {
        ::unlink(m_tempName.c_str());
        m_tempName.clear();
    }
}

bool ReplaceFileContents(const std::string& target, std::span<const std::uint8_t> bytes,
                         std::string* reason, bool followLink)
{
    TFileReplacement file;
    // The first failing step ends the chain, and the destructor then removes what Create left
    // behind.
    if (file.Create(target, followLink) && file.WriteAt(bytes, 0) && file.Commit())
        return true;
    if (reason != nullptr)
        *reason = file.ErrorText();
    return false;
}

} // namespace varnholt
