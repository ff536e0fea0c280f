#include "formats/FileReplacement.h"

#include "formats/FileAccess.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace varnholt {

namespace {

constexpr std::string_view TempPrefix = ".varnholt-";
constexpr std::string_view TempSuffix = ".tmp";
// Random hex digits in a temporary file's name (64 bits), and tries before giving up.
constexpr std::size_t TempRandomDigits = 16;
constexpr int TempAttempts = 100;
// Links followed in a row before the chain counts as a loop (the kernel's limit).
constexpr int MaxLinkHops = 40;
// A temporary file not written for this long, of a process that is gone, is left behind.
constexpr std::time_t StaleSeconds = 60;

// "<folder>/<name>", or the name alone in the current folder.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder == ".")
        return name;
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Splits a path at its last slash: "a/b" into "a" and "b", "b" into "." and "b", "/b" into "/"
// and "b"; "a/" gives an empty name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

bool NamesFolder(const std::string& name)
{
    return name.empty() || name == "." || name == "..";
}

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens a folder (relative to `at`) to create and rename files in; a folder that may not be
// read is still held by path alone. 0 or the errno value.
int OpenFolder(int at, const std::string& path, TFileDescriptor& fd, struct stat& st)
{
    int opened = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0 && errno == EACCES)
        opened = ::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return errno;
    fd = TFileDescriptor(opened);
    return ::fstat(opened, &st) == 0 ? 0 : errno;
}

// The kernel's rule for following a link (fs.protected_symlinks), narrowed to the running
// user's own links and root's.
bool TrustedLink(const struct stat& link, const struct stat& folder)
{
    const uid_t self = ::geteuid();
    if (link.st_uid != self && link.st_uid != 0)
        return false;
    const bool sharedSticky = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !sharedSticky || link.st_uid == self || link.st_uid == folder.st_uid;
}

// True when the kernel would refuse to let the running user replace `entry` in `folder`: in a
// folder with the sticky bit only the owner of the entry or of the folder may (or root).
bool StickyForbids(const struct stat& entry, const struct stat& folder)
{
    const uid_t self = ::geteuid();
    return (folder.st_mode & S_ISVTX) != 0 && self != 0 && entry.st_uid != self &&
           folder.st_uid != self;
}

std::optional<std::string> ReadLinkAt(int folder, const std::string& name)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Where a name leads: the folder of the file to replace (held open) and the file's name in it.
struct ResolvedTargetInfo {
    TFileDescriptor StartFolder; // the folder of the name as given
    struct stat StartFolderStat {};
    TFileDescriptor Folder; // the folder a followed link led to; not open when none was followed
    struct stat FolderStat {};
    std::string FolderPath;
    std::string Name;
    bool Exists = false;
    struct stat Existing {}; // not following a link
};

// Resolves `given` by the unit's rule. 0, or the errno value (EISDIR when the name or a trusted
// link names a folder).
int Resolve(const std::string& given, LinkRule links, ResolvedTargetInfo& out)
{
    std::string folder;
    std::string name;
    SplitPath(given, folder, name);
    if (NamesFolder(name))
        return EISDIR;
    if (name.size() > NAME_MAX)
        return ENAMETOOLONG;
    if (const int error = OpenFolder(AT_FDCWD, folder, out.StartFolder, out.StartFolderStat))
        return error;
    out.FolderStat = out.StartFolderStat;
    out.FolderPath = folder;
    out.Name = name;
    struct stat entry {};
    if (::fstatat(out.StartFolder.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    out.Exists = true;
    out.Existing = entry;
    if (!S_ISLNK(entry.st_mode) || links == LinkRule::ReplaceLink)
        return 0;

    // Follow the chain while every link is trusted; any other end leaves the link named.
    TFileDescriptor at;
    int atFd = out.StartFolder.Get();
    struct stat atStat = out.StartFolderStat;
    std::string atPath = folder;
    std::string atName = name;
    for (int hop = 0; S_ISLNK(entry.st_mode); ++hop) {
        if (hop == MaxLinkHops || !TrustedLink(entry, atStat))
            return 0;
        const std::optional<std::string> text = ReadLinkAt(atFd, atName);
        if (!text)
            return errno;
        std::string linkFolder;
        std::string linkName;
        SplitPath(*text, linkFolder, linkName);
        if (NamesFolder(linkName))
            return EISDIR;
        TFileDescriptor next;
        struct stat nextStat {};
        if (const int error = OpenFolder(atFd, linkFolder, next, nextStat)) {
            if (error == ENOENT || error == ENOTDIR || error == ELOOP)
                return 0; // a dangling link
            return error;
        }
        struct stat nextEntry {};
        if (::fstatat(next.Get(), linkName.c_str(), &nextEntry, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? 0 : errno;
        atPath = linkFolder.front() == '/' ? linkFolder : JoinPath(atPath, linkFolder);
        at = std::move(next);
        atFd = at.Get();
        atStat = nextStat;
        atName = linkName;
        entry = nextEntry;
    }
    out.Folder = std::move(at);
    out.FolderStat = atStat;
    out.FolderPath = atPath;
    out.Name = atName;
    out.Existing = entry;
    return 0;
}

// A fresh random temporary file name for this process.
std::string NewTempName()
{
    std::array<unsigned char, TempRandomDigits / 2> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(bytes.size())) {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    std::string name(TempPrefix);
    name += std::to_string(::getpid()) + "-";
    constexpr std::string_view Hex = "0123456789abcdef";
    for (const unsigned char byte : bytes) {
        name += Hex[byte >> 4];
        name += Hex[byte & 0x0F];
    }
    name += TempSuffix;
    return name;
}

// The process id a temporary file's name carries; nullopt for any other name.
std::optional<pid_t> TempNamePid(std::string_view name)
{
    if (name.size() <= TempPrefix.size() + TempSuffix.size() || !name.starts_with(TempPrefix) ||
        !name.ends_with(TempSuffix))
        return std::nullopt;
    name.remove_prefix(TempPrefix.size());
    name.remove_suffix(TempSuffix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == name.size())
        return std::nullopt;
    pid_t pid = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : name.substr(dash + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return pid;
}

// Renames `from` over `to` in `folder`. 0 or the errno value.
int RenameReplacing(int folder, const std::string& from, const std::string& to)
{
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

// Renames `from` to `to` in `folder` unless `to` exists, atomically: where the file system has
// no such rename, through a hard link. 0 or the errno value (EEXIST when `to` exists).
int RenameNoReplace(int folder, const std::string& from, const std::string& to)
{
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

// The start of `text` cut to at most `bytes`, not inside a UTF-8 sequence.
std::string CutText(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

bool IsReplacementTempName(const std::string& name)
{
    return TempNamePid(name).has_value();
}

bool IsReplacementTempName(const std::string& name, const std::string& targetFileName)
{
    (void)targetFileName;
    return IsReplacementTempName(name);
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

bool TFileReplacement::Create(const std::string& target, LinkRule links, ExistingRule existing)
{
    Discard();
    m_error = 0;
    m_problem = CommitProblem::None;
    m_committed = false;
    m_appendOffset = 0;
    m_given = target;
    m_links = links;
    m_rule = existing;
    m_target = target;

    ResolvedTargetInfo resolved;
    if (const int error = Resolve(target, links, resolved))
        return Fail(error);
    m_startFolder = std::move(resolved.StartFolder);
    m_startFolderStat = resolved.StartFolderStat;
    m_folder = std::move(resolved.Folder);
    m_folderStat = resolved.FolderStat;
    m_folderPath = resolved.FolderPath;
    m_name = resolved.Name;
    m_target = JoinPath(m_folderPath, m_name);
    m_existed = resolved.Exists;
    m_existing = resolved.Existing;

    // Only a regular file (or a link that is itself replaced) gives up its name.
    if (m_existed && S_ISDIR(m_existing.st_mode))
        return Fail(EISDIR);
    if (m_existed && !S_ISREG(m_existing.st_mode) && !S_ISLNK(m_existing.st_mode))
        return Fail(EINVAL);
    if (m_existed && existing == ExistingRule::KeepExisting)
        return Fail(EEXIST);
    if (m_existed && StickyForbids(m_existing, m_folderStat))
        return Fail(EPERM);

    for (int attempt = 0; attempt < TempAttempts && !m_fd.IsOpen(); ++attempt) {
        const std::string name = NewTempName();
        m_fd = TFileDescriptor(::openat(FolderFd(), name.c_str(),
                                        O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (m_fd.IsOpen()) {
            m_tempBase = name;
        } else if (errno != EEXIST) {
            return Fail(errno);
        }
    }
    if (!m_fd.IsOpen())
        return Fail(EEXIST);
    m_tempName = JoinPath(m_folderPath, m_tempBase);
    if (m_existed && S_ISREG(m_existing.st_mode))
        ::fchmod(m_fd.Get(), (m_existing.st_mode & 07777) | S_IWUSR);
    return true;
}

bool TFileReplacement::OpenTarget(TReadFile& file) const
{
    if (!m_existed || !m_startFolder.IsOpen()) {
        errno = ENOENT;
        return false;
    }
    if (!file.OpenAt(FolderFd(), m_name, O_NOFOLLOW))
        return false;
    struct stat now {};
    if (!file.Stat(now) || !SameInode(now, m_existing)) {
        errno = ESTALE;
        return false;
    }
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

bool TFileReplacement::Recheck()
{
    ResolvedTargetInfo now;
    const int error = Resolve(m_given, m_links, now);
    if (error != 0 && !now.StartFolder.IsOpen()) {
        // The folder's path leads nowhere now: it was moved or removed.
        Discard();
        return Fail(ESTALE);
    }
    if (!SameInode(now.StartFolderStat, m_startFolderStat)) {
        Discard();
        return Fail(ESTALE);
    }
    if (error != 0 || !SameInode(now.FolderStat, m_folderStat) || now.Name != m_name) {
        m_problem =
            m_rule == ExistingRule::KeepExisting ? CommitProblem::Appeared : CommitProblem::Changed;
        return Fail(error != 0 ? error : EEXIST);
    }
    return true;
}

bool TFileReplacement::Commit()
{
    if (m_tempBase.empty() || m_committed)
        return Fail(EBADF);
    m_problem = CommitProblem::None;
    if (m_fd.IsOpen() && !Finish())
        return false;
    if (!Recheck())
        return false;
    const int error = m_rule == ExistingRule::Replace
                          ? RenameReplacing(FolderFd(), m_tempBase, m_name)
                          : RenameNoReplace(FolderFd(), m_tempBase, m_name);
    if (error == EEXIST && m_rule == ExistingRule::KeepExisting) {
        m_problem = CommitProblem::Appeared;
        return Fail(error);
    }
    if (error != 0) {
        Discard();
        return Fail(error);
    }
    m_committed = true;
    m_tempBase.clear();
    m_tempName.clear();
    const TFileDescriptor folder(::openat(FolderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen())
        ::fsync(folder.Get());
    return true;
}

bool TFileReplacement::RemoveTarget()
{
    if (m_tempBase.empty() || m_committed)
        return Fail(EBADF);
    if (m_rule != ExistingRule::Replace || !m_existed)
        return true; // nothing stood there to be replaced
    struct stat now {};
    if (::fstatat(FolderFd(), m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || Fail(errno);
    if (!S_ISREG(now.st_mode) || !SameInode(now, m_existing))
        return true; // something else stands there now: Commit judges it
    if (::unlinkat(FolderFd(), m_name.c_str(), 0) != 0 && errno != ENOENT)
        return Fail(errno);
    return true;
}

bool TFileReplacement::KeepBeside(std::string& keptName)
{
    if (m_tempBase.empty() || m_committed || m_fd.IsOpen()) {
        Discard();
        return Fail(EBADF);
    }
    const std::size_t dot = m_name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? m_name.substr(0, dot) : m_name;
    const std::string extension = hasExtension ? m_name.substr(dot) : std::string();
    for (int number = 1; number < 100; ++number) {
        const std::string mark = " (" + std::to_string(number) + ")";
        if (extension.size() + mark.size() >= NAME_MAX)
            break;
        std::string name = CutText(stem, NAME_MAX - extension.size() - mark.size());
        name += mark;
        name += extension;
        const int error = RenameNoReplace(FolderFd(), m_tempBase, name);
        if (error == EEXIST)
            continue;
        if (error != 0)
            break;
        m_committed = true;
        m_tempBase.clear();
        m_tempName.clear();
        keptName = JoinPath(m_folderPath, name);
        return true;
    }
    Discard();
    return false;
}

void TFileReplacement::Discard()
{
    m_fd.Close();
    if (!m_committed && !m_tempBase.empty()) {
        // Relative to the held folder: also after the folder was moved.
        ::unlinkat(FolderFd(), m_tempBase.c_str(), 0);
        m_tempBase.clear();
        m_tempName.clear();
    }
}

TFolderLock TFileReplacement::LockFolder() const
{
    if (!m_startFolder.IsOpen())
        return {};
    TFileDescriptor fd(::openat(FolderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen())
        return {};
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return {};
    }
    return TFolderLock(std::move(fd));
}

std::vector<std::string> TFileReplacement::RemoveStaleTempFiles() const
{
    std::vector<std::string> removed;
    if (!m_startFolder.IsOpen())
        return removed;
    const int listing = ::openat(FolderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return removed;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), &::closedir);
    if (!dir) {
        ::close(listing);
        return removed;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != m_tempBase && IsReplacementTempName(name))
            candidates.push_back(name);
    }
    const std::time_t now = std::time(nullptr);
    for (const std::string& name : candidates) {
        const std::optional<pid_t> pid = TempNamePid(name);
        struct stat st {};
        if (!pid || *pid <= 0 || *pid == ::getpid() ||
            ::fstatat(FolderFd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || now - st.st_mtime < StaleSeconds)
            continue;
        // Alive, or running under another user (EPERM): not left behind.
        if (::kill(*pid, 0) == 0 || errno != ESRCH)
            continue;
        if (::unlinkat(FolderFd(), name.c_str(), 0) == 0)
            removed.push_back(JoinPath(m_folderPath, name));
    }
    return removed;
}

bool ReplaceFileContents(const std::string& target, std::span<const std::uint8_t> bytes,
                         std::string* reason, LinkRule links)
{
    TFileReplacement file;
    if (file.Create(target, links) && file.WriteAt(bytes, 0) && file.Commit())
        return true;
    if (reason != nullptr)
        *reason = file.ErrorText();
    return false;
}

} // namespace varnholt
