#pragma once
// Kills a child process at moments found from what it does to a folder: the folder is watched
// (inotify) from before the child starts, every event on a name in it is shown to the test, and
// the child gets SIGKILL as soon as the test says so. A kill test aims at a phase by the file
// state that marks it (a temporary file appearing, growing, a rename) instead of by a guessed
// delay, so it hits the same phases on a fast or a slow machine, idle or loaded.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnholt::test {

// One event on a name in the watched folder: the name and the inotify mask (IN_OPEN,
// IN_CREATE, IN_MODIFY, IN_MOVED_TO, IN_CLOSE_WRITE, IN_DELETE).
struct FolderEventRec {
    std::string Name;
    std::uint32_t Mask = 0;
};

struct KillOutcomeRec {
    int WaitStatus = 0;  // as from waitpid
    bool Killed = false; // SIGKILL was sent while the child was alive
};

// Forks a child that runs `child` and exits with what it returns, and shows every event in
// `folder` to `killNow` until the child ends; the first time `killNow` returns true the child is
// killed at once. Returns when the child has been reaped. Fails the test (and returns a
// default record) when the folder cannot be watched or the fork fails.
KillOutcomeRec RunKillingWhen(const std::string& folder, const std::function<int()>& child,
                              const std::function<bool(const FolderEventRec&)>& killNow);

// A child body for RunKillingWhen that runs the program `args[0]` with `args`, its standard
// streams thrown away.
std::function<int()> ExecProgram(std::vector<std::string> args);

} // namespace varnholt::test
