/*
 * Forks, runs a callable in the child and turns the child's end into an optional value for the
 * parent. The functions stack: the first yields a wait status, the second narrows it to an exit
 * code, and the third drops root inside the child before the body runs.
 */
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnholt::test {

std::optional<int> WaitStatusOfChild(const std::function<int()>& body,
                                     std::chrono::milliseconds limit)
{
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written a second time.
    if (pid == 0)
        ::_exit(body());
    if (pid < 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

std::optional<int> ExitCodeInChild(const std::function<int()>& body,
                                   std::chrono::milliseconds limit)
{
    const std::optional<int> status = WaitStatusOfChild(body, limit);
    if (!status || !WIFEXITED(*status))
        return std::nullopt;
    return WEXITSTATUS(*status);
}

std::optional<int> ExitCodeAsUnprivilegedUser(const std::function<int()>& body,
                                              std::chrono::milliseconds limit)
{
    return ExitCodeInChild(
        [&] {
            constexpr uid_t Nobody = 65534;
            // Groups, then gid, then uid: once setuid has given up root, the other two calls would
            // be refused.
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
                return NoUnprivilegedUser;
            return body();
        },
        limit);
}

} // namespace varnholt::test
