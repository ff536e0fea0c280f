// varnholt-cli: the headless front end. Reads the arguments, hands them to a command, returns
// its exit status.

#include "cli/Console.h"
#include "cli/EachFolder.h"
#include "cli/InfoCommand.h"
#include "cli/MergeRunner.h"
#include "cli/Options.h"
#include "cli/SplitRunner.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace varnholt::cli;
    // A closed pipe fails the write (EPIPE) instead of killing the program: a merge goes on
    // without its messages, the results' stream reports the failure.
    std::signal(SIGPIPE, SIG_IGN);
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
        return commandLine.Merge.EachFolder ? RunEachFolder(commandLine.Merge)
                                            : RunMerge(commandLine.Merge);
    case Command::Split:
        return RunSplit(commandLine.Split);
    case Command::None:
        break;
    }
    TOutput output(stdout);
    output.Write(commandLine.Out);
    std::fputs(commandLine.Err.c_str(), stderr);
    if (!output.Finish(stderr, "the output"))
        return commandLine.ExitCode == ExitOk ? ExitFailure : commandLine.ExitCode;
    return commandLine.ExitCode;
}
