/*
 * Carries out the split command: the plan is made first, a dry run prints it and ends there,
 * existing files need --force or a yes, and only then does a worker thread write the pieces. The
 * main thread meanwhile looks at the worker at short intervals, feeds the progress bar and passes
 * a caught signal on as a stop request. The signal's number lives in one variable, set by the
 * handler and cleared by the guard object, so the guard has to exist before the worker starts. The
 * worker's result and that variable together decide the exit status.
 */
#include "cli/SplitRunner.h"

#include "cli/Console.h"
#include "cli/MergeChecks.h"
#include "cli/Options.h"
#include "cli/ProgressBar.h"
#include "merge/FileInfo.h"
#include "merge/SplitJob.h"

#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <poll.h>

namespace varnholt::cli {

namespace {

// Written by the signal handler, read by the main thread.
volatile std::sig_atomic_t SplitStopSignal = 0;

extern "C" void OnSplitStopSignal(int signal)
{
    SplitStopSignal = signal;
}

// How often the main thread looks at the worker while it waits: about once per frame of a
// 60 Hz display, as the merge does.
constexpr int SplitTickMs = 16;

// SIGINT, SIGTERM and SIGHUP ask the split to stop while it runs; the previous handlers come
// back when the object goes.
class TSplitSignals {
public:
    TSplitSignals()
    {
        // A number left from an earlier run would stop the new one at its first tick, so it is
        // cleared before the handlers go in.
        SplitStopSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnSplitStopSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < Signals.size(); ++i)
            ::sigaction(Signals[i], &action, &m_old[i]);
    }
    ~TSplitSignals()
    {
        for (std::size_t i = 0; i < Signals.size(); ++i)
            ::sigaction(Signals[i], &m_old[i], nullptr);
    }
    TSplitSignals(const TSplitSignals&) = delete;
    TSplitSignals& operator=(const TSplitSignals&) = delete;

private:
    static constexpr std::array<int, 3> Signals{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> m_old{};
};

// Seconds as the table shows them: "h:nn:ss.fff".
std::string ClockText(double seconds)
{
    // Rounds once to whole milliseconds and takes both parts from that count, so they cannot
    // disagree: 59.9996 becomes 60000 ms, which gives 60 seconds and ".000".
    const long long ms = std::llround(seconds * 1000);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", ms % 1000);
    return FormatPlayTime(static_cast<long double>(ms - ms % 1000) / 1000) + fraction;
}

} // namespace

std::string SplitPlanText(const SplitPlan& plan)
{
    std::string text;
    for (const SplitPieceRec& piece : plan.Pieces) {
        char line[96];
        std::snprintf(line, sizeof line, "%3zu  %s  %s  %7lld  ", piece.Number,
                      ClockText(piece.StartSeconds).c_str(), ClockText(piece.EndSeconds).c_str(),
                      static_cast<long long>(piece.EndFrame - piece.FirstFrame));
        // The name is added outside the fixed buffer, because its length has no bound here.
        text += line + piece.FileName + "\n";
    }
    return text;
}

int RunSplit(const SplitArguments& arguments)
{
    const SplitRequestRec& request = arguments.Request;
    const SplitPlan plan = PlanSplit(request);
    if (!plan.Ok()) {
        Report(request.SourceName, plan.Error);
        return ExitFailure;
    }
    if (arguments.DryRun) {
        TOutput output(stdout);
        output.Write(SplitPlanText(plan));
        return output.Finish(stderr, "the plan") ? ExitOk : ExitFailure;
    }
    bool replace = arguments.Force;
    if (const std::vector<std::string> existing = ExistingPieceNames(plan);
        !existing.empty() && !replace) {
        std::string names = existing.front();
        for (std::size_t i = 1; i < existing.size(); ++i)
            names += " and " + existing[i];
        if (!CanAsk()) {
            Report(names, std::string(existing.size() > 1 ? "exist" : "exists") +
                              " (--force overwrites " + (existing.size() > 1 ? "them" : "it") +
                              ")");
            return ExitFailure;
        }
        if (!AskYesNo("Overwrite " + names + "?")) {
            Report(names, "not overwritten");
            return ExitFailure;
        }
        // The yes counts like --force from here on; the worker learns of it through the same flag.
        replace = true;
    }

    // Made after the question, so Ctrl-C at the prompt still acts as it did before. Declared ahead
    // of the worker, it is destroyed after it, so the old handlers return only once the worker
    // object is gone.
    TSplitSignals signals;
    TProgressBar bar(stderr, !arguments.Quiet && MessagesOnTerminal(), plan.TotalBytes);
    const std::size_t pieces = plan.Pieces.size();
    TSplitThread worker(plan, request.SourceName, replace);
    std::int64_t shown = 0;
    // The poll watches no descriptors and serves as a sleep; a signal handled on this thread cuts
    // it short, so the stop request need not wait out the tick.
    while (!worker.Finished()) {
        ::poll(nullptr, 0, SplitTickMs);
        if (SplitStopSignal != 0)
            worker.Terminate();
        if (const std::int64_t done = worker.BytesDone(); done != shown) {
            shown = done;
            bar.Update(done);
        }
    }
    // The worker can finish between two looks at the count, so the last value is drawn once more.
    bar.Update(worker.BytesDone());
    bar.Finish();
    const SplitResult& result = worker.Result();
    ReportRemovedTempFiles(result.RemovedTempFiles);
    if (result.Status == SplitStatus::Done) {
        // A signal that came too late to stop the work still sets the status: SIGINT is 2, which
        // gives 130.
        if (SplitStopSignal != 0) {
            ReportLine("interrupted; the split had already finished");
            return 128 + static_cast<int>(SplitStopSignal);
        }
        if (!arguments.Quiet)
            ReportLine(request.SourceName + ": split into " + std::to_string(pieces) +
                       (pieces == 1 ? " file" : " files"));
        return ExitOk;
    }
    if (result.Status == SplitStatus::Aborted || SplitStopSignal != 0) {
        ReportLine("interrupted; nothing was written");
        return 128 + static_cast<int>(SplitStopSignal);
    }
    Report(result.FileName, result.Reason);
    return ExitFailure;
}

} // namespace varnholt::cli
