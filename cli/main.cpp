// varnholt-cli: the headless front end. Reads the arguments, hands them to a command, returns
// its exit status.

#include "cli/InfoCommand.h"
#include "cli/MergeRunner.h"
#include "cli/Options.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace varnholt::cli;
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    switch (commandLine.Run) {
    case Command::Info: {
        // Large writes into a file or pipe; a terminal keeps its line buffering.
        static char buffer[1 << 16];
        if (::isatty(STDOUT_FILENO) != 1)
            std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        return RunInfo(commandLine.Info, stdout, stderr);
    }
    case Command::Merge:
        return RunMerge(commandLine.Merge);
    case Command::None:
        break;
    }
    std::fputs(commandLine.Out.c_str(), stdout);
    std::fputs(commandLine.Err.c_str(), stderr);
    return commandLine.ExitCode;
}
