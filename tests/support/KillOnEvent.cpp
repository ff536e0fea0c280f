/*
 * Runs a child process while watching a folder, and kills the child when a callback picks an
 * event. The inotify watch is in place before the fork, so the child's first file operations are
 * seen too. One poll loop then waits for folder events and for the child's end together, and the
 * child is reaped before the outcome is returned.
 */
#include "tests/support/KillOnEvent.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnholt::test {
namespace {

// A rename inside the folder shows up once, under the new name, because IN_MOVED_FROM is not asked
// for.
constexpr std::uint32_t WatchedEvents =
    IN_OPEN | IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE;

// A descriptor closed on every path.
class TOwnedFd {
public:
    explicit TOwnedFd(int fd) : m_fd(fd) {}
    ~TOwnedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TOwnedFd(const TOwnedFd&) = delete;
    TOwnedFd& operator=(const TOwnedFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Passes the events waiting on `watch` to `killNow`; true once it asked for the kill.
bool ReadEvents(int watch, const std::function<bool(const FolderEventRec&)>& killNow)
{
    // The records are read in place through inotify_event pointers, so the buffer needs that
    // type's alignment.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    const ssize_t length = ::read(watch, buffer.data(), buffer.size());
    if (length <= 0)
        return false;
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        // Records vary in length, as the padded name follows the struct. Stepping on before the
        // check below keeps a skipped record from being read again.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0)
            continue; // the folder itself
        if (killNow(FolderEventRec{event->name, event->mask}))
            return true;
    }
    return false;
}

} // namespace

KillOutcomeRec RunKillingWhen(const std::string& folder, const std::function<int()>& child,
                              const std::function<bool(const FolderEventRec&)>& killNow)
{
    KillOutcomeRec outcome;
    const TOwnedFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch.Get() < 0 || ::inotify_add_watch(watch.Get(), folder.c_str(), WatchedEvents) < 0) {
        ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return outcome;
    }
    if (pid == 0)
        ::_exit(child());

    // The child's end is seen through a process descriptor; where the kernel has none, the wait
    // looks again at short intervals (that only costs time, never changes what is seen).
    const TOwnedFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{watch.Get(), POLLIN, 0}, pollfd{ended.Get(), POLLIN, 0}};
        // With a process descriptor the wait needs no timeout. Without one, only the folder is
        // polled, for 5 ms at a time, so that waitpid below gets its turn.
        const int ready = ::poll(fds.data(), ended.Get() >= 0 ? 2 : 1, ended.Get() >= 0 ? -1 : 5);
        if (ready < 0 && errno != EINTR)
            break;
        // Events come before the check for the child's end, so those queued as it finished still
        // get a read.
        if ((fds[0].revents & POLLIN) != 0 && ReadEvents(watch.Get(), killNow)) {
            outcome.Killed = ::kill(pid, SIGKILL) == 0;
            break;
        }
        if (ended.Get() >= 0 && (fds[1].revents & POLLIN) != 0)
            break; // the child ended without being killed
        // This waitpid has already reaped the child; the one after the loop would find no child
        // left.
        if (ended.Get() < 0 && ::waitpid(pid, &outcome.WaitStatus, WNOHANG) == pid)
            return outcome;
    }
    while (::waitpid(pid, &outcome.WaitStatus, 0) < 0 && errno == EINTR) {
    }
    return outcome;
}

std::function<int()> ExecProgram(std::vector<std::string> args)
{
    // The lambda is mutable because execv takes non-const pointers, here into the captured
    // strings.
    return [args = std::move(args)]() mutable {
        const int null = ::open("/dev/null", O_RDWR);
        for (const int stream : {0, 1, 2})
            ::dup2(null, stream);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails; 127 is also what a shell returns for a command not found.
        return 127;
    };
}

} // namespace varnholt::test
