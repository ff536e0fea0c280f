#include "cli/MergeRunner.h"

#include "cli/Console.h"
#include "cli/LoudnessReport.h"
#include "cli/MergeChecks.h"
#include "cli/PlanReport.h"
#include "cli/ProgressBar.h"
#include "cli/Report.h"
#include "cli/SilenceReport.h"
#include "formats/FileAccess.h"
#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "formats/MPEGaudio.h"
#include "merge/CUEsheet.h"
#include "merge/FileInfo.h"
#include "merge/GaplessSeams.h"
#include "merge/InputCheck.h"
#include "merge/InputFiles.h"
#include "merge/MergeCommand.h"
#include "merge/MergeJob.h"
#include "merge/MergePlan.h"
#include "merge/SeamReport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnholt::cli {

namespace {

namespace fs = std::filesystem;

// Written by the signal handler, read by the main thread.
volatile std::sig_atomic_t StopSignal = 0;
// The write end of the wake-up pipe, for the signal handler; -1 while no merge runs.
volatile std::sig_atomic_t WakeFd = -1;

constexpr char WakeStop = 'S';
constexpr char WakeDone = 'D';

// How often the main thread looks at the worker's count while it waits for the end: about once
// per frame of a 60 Hz display, as the window's dialog does. The bar itself decides whether a
// count is worth a redraw.
constexpr int ProgressTickMs = 16;

extern "C" void OnStopSignal(int signal)
{
    const int savedErrno = errno;
    StopSignal = signal;
    if (WakeFd >= 0) {
        const char byte = WakeStop;
        [[maybe_unused]] const ssize_t n = ::write(WakeFd, &byte, 1);
    }
    errno = savedErrno;
}

// A pipe the main thread sleeps on: the worker's completion and the stop signals write to it.
class TWakePipe {
public:
    TWakePipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            m_read = TFileDescriptor(fds[0]);
            m_write = TFileDescriptor(fds[1]);
            ::fcntl(m_write.Get(), F_SETFL, O_NONBLOCK);
        }
    }

    bool IsOpen() const { return m_read.IsOpen(); }
    int ReadEnd() const { return m_read.Get(); }

    // Sleeps until there is something to read or `timeoutMs` have passed; false on the time-out
    // and when a signal cut the sleep short (its byte is then read on the next call).
    bool WaitReadable(int timeoutMs) const
    {
        pollfd entry{m_read.Get(), POLLIN, 0};
        return ::poll(&entry, 1, timeoutMs) > 0;
    }
    int WriteEnd() const { return m_write.Get(); }

    // Reads exactly `size` bytes, sleeping until they come; false when the pipe fails.
    bool Read(void* data, std::size_t size) const
    {
        auto* bytes = static_cast<char*>(data);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(m_read.Get(), bytes + got, size - got);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return false;
        }
        return true;
    }

private:
    TFileDescriptor m_read;
    TFileDescriptor m_write;
};

// SIGINT, SIGTERM and SIGHUP (the terminal closed) wake the main thread through the pipe while a
// merge may run; the previous handlers come back when the object goes.
class TStopSignals {
public:
    explicit TStopSignals(int wakeFd)
    {
        StopSignal = 0;
        WakeFd = wakeFd;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        ::sigaction(SIGHUP, &action, &m_oldHup);
    }
    ~TStopSignals()
    {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::sigaction(SIGHUP, &m_oldHup, nullptr);
        WakeFd = -1;
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
    struct sigaction m_oldHup {};
};

// The job's progress sink: wakes the main thread at the end, from the worker thread. The bar is
// drawn by the main thread from the count the worker publishes, so a terminal that stops taking
// output never holds up the copy.
class TMergeSink final : public IMergeProgress {
public:
    explicit TMergeSink(int wakeFd) : m_wakeFd(wakeFd) {}

    void MergeDone(std::uint64_t workerId) override
    {
        // One write of fewer than PIPE_BUF bytes: never interleaved with a signal's byte.
        char message[1 + sizeof workerId];
        message[0] = WakeDone;
        std::memcpy(message + 1, &workerId, sizeof workerId);
        for (;;) {
            const ssize_t n = ::write(m_wakeFd, message, sizeof message);
            if (n >= 0 || errno != EINTR)
                break;
        }
    }

private:
    int m_wakeFd;
};

// One input as the file list holds it, with the size of its copy range for the progress bar.
struct TInput {
    TFileInfo Row;
    std::int64_t RangeBytes = 0;
};

// The file list's check of one input: it exists, is named .mp3 or .mp2 (any case), can be read
// and holds valid MPEG audio (unless errors are tolerated). False, with a message, otherwise.
bool AddInput(const std::string& fileName, bool tolerateErrors, TMPEGaudio& analyser,
              std::vector<TInput>& inputs)
{
    InputCheckRec check = CheckInput(fileName, analyser);
    if (!InputTaken(check, tolerateErrors ? Tolerance::InvalidAudio : Tolerance::None)) {
        switch (check.Refusal) {
        case InputRefusal::NotMPEGName:
            Report(fileName, "not an .mp3 or .mp2 file");
            break;
        case InputRefusal::NoValidAudio:
            Report(fileName, "no valid MPEG audio found (--tolerate-errors merges it anyway)");
            break;
        default:
            Report(fileName, check.ErrorText);
            break;
        }
        return false;
    }
    TInput input;
    input.RangeBytes = MergeRangeBytes(check.Merge);
    input.Row = std::move(check.Row);
    inputs.push_back(std::move(input));
    return true;
}

// The list's sort: ascending by the file name shown in the first column, compared as the
// window compares (the environment's case-sensitive collation; byte order when it names no usable
// locale), digits by value in natural mode. Equal names keep their order.
void SortInputs(std::vector<TInput>& inputs, SortMode mode)
{
    std::vector<std::string> captions;
    captions.reserve(inputs.size());
    for (const TInput& input : inputs)
        captions.push_back(ColumnTexts(input.Row).front());
    std::vector<TInput> sorted;
    sorted.reserve(inputs.size());
    for (const std::size_t index : SortedOrder(captions, mode, EnvironmentTextCompare()))
        sorted.push_back(std::move(inputs[index]));
    inputs = std::move(sorted);
}

// The name of an image kind for messages; empty when it is not known.
std::string_view ImageKindName(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Jpeg:
        return "JPEG";
    case ImageKind::Png:
        return "PNG";
    case ImageKind::Gif:
        return "GIF";
    case ImageKind::Bmp:
        return "BMP";
    case ImageKind::WebP:
        return "WebP";
    case ImageKind::Empty:
    case ImageKind::Unknown:
        break;
    }
    return {};
}

// The picture file of --cover read and checked; nullopt, with a message naming the file and what
// it is, when it is no JPEG or PNG image that can be used.
std::optional<PictureInfo> ReadCover(const std::string& fileName)
{
    CoverFileInfo cover = LoadCoverFile(fileName);
    std::string reason;
    switch (cover.Result) {
    case CoverCheck::Accepted:
        return BuildFrontCover(std::move(cover.Data), ImageMimeType(cover.Kind));
    case CoverCheck::Unreadable:
        reason = FileReadError(fileName);
        if (reason.empty())
            reason = "cannot be read";
        break;
    case CoverCheck::Empty:
        reason = "an empty file, not a JPEG or PNG image";
        break;
    case CoverCheck::TooLarge:
        reason =
            "larger than " + std::to_string(MaxCoverBytes >> 20) + " MiB, too large for a cover";
        break;
    case CoverCheck::NotJpegOrPng:
        reason = std::string(ImageKindName(cover.Kind));
        reason = reason.empty() ? "not a JPEG or PNG image"
                                : "a " + reason + " image, not a JPEG or PNG image";
        break;
    case CoverCheck::Damaged:
        reason = "a damaged " + std::string(ImageKindName(cover.Kind)) +
                 " image (its size cannot be read)";
        break;
    }
    Report(fileName, "--cover: " + reason);
    return std::nullopt;
}

// The inputs named on the command line with each folder replaced by the MPEG audio files in it,
// in natural order. False, with a line for each folder that cannot be listed, when one cannot;
// and, when fewer than two files are found, with a line for each folder that holds none.
bool ListInputs(const std::vector<std::string>& arguments, std::vector<std::string>& files)
{
    ExpandedInputsInfo expanded = ExpandFolders(arguments, EnvironmentTextCompare());
    for (const FolderErrorRec& error : expanded.Errors)
        Report(error.Path, error.Error.message());
    files = std::move(expanded.Files);
    if (!expanded.Errors.empty())
        return false;
    if (files.size() >= 2 || expanded.EmptyFolders.empty())
        return true;
    for (const std::string& folder : expanded.EmptyFolders)
        Report(folder, "the folder holds no MP3 or MP2 files");
    return false;
}

// The completion from the worker, or a stop signal, as read from the wake-up pipe.
struct TWake {
    bool Done = false;
    std::uint64_t WorkerId = 0;
};

bool ReadWake(const TWakePipe& pipe, TWake& wake)
{
    char kind = 0;
    if (!pipe.Read(&kind, 1))
        return false;
    wake = TWake{};
    if (kind == WakeDone) {
        wake.Done = true;
        return pipe.Read(&wake.WorkerId, sizeof wake.WorkerId);
    }
    return true;
}

// The dry run: the plan made as the worker makes it, and printed; nothing is written.
int PrintPlan(const MergeArguments& options, const MergeRequestRec& request,
              const MergeChecksRec& checks)
{
    const MergePlan plan = PlanMerge(request);
    for (const std::string& warning : plan.Warnings)
        ReportLine("warning: " + warning);
    PlanReportRec report;
    report.OutputName = request.OutputName;
    report.Plan = &plan;
    report.Mended = PlannedMends(plan);
    report.Seams = ReportSeams(plan.SeamSides, report.Mended);
    if (request.Gapless)
        MarkGaplessSeams(PlanGaplessSeams(plan, request.FixVBRHeader), report.Seams);
    report.FormatDifferences = checks.FormatDifferences;
    MergeLoudnessRec loudness;
    if (request.Loudness != LoudnessMode::Off) {
        loudness = MeasureMergeInputs(request, plan, {});
        if (loudness.Status == LoudnessStatus::Failed) {
            Report(loudness.FileName, loudness.Reason);
            return ExitFailure;
        }
        report.Loudness = &loudness;
    }
    const std::string text = options.Json ? JsonText(PlanJson(report)) + "\n" : PlanText(report);
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

int StopExitCode()
{
    return 128 + static_cast<int>(StopSignal);
}

} // namespace

int RunMerge(const MergeArguments& options)
{
    // A file-size limit must fail the write (EFBIG), not kill the process halfway.
    std::signal(SIGXFSZ, SIG_IGN);

    std::optional<PictureInfo> cover;
    if (!options.Cover.empty()) {
        cover = ReadCover(options.Cover);
        if (!cover)
            return ExitFailure;
    }

    // The inputs, folders expanded, checked and analysed as the file list adds them.
    std::vector<std::string> files;
    if (!ListInputs(options.Files, files))
        return ExitFailure;
    if (files.size() < 2) {
        // Counted once folders are expanded; the command line says too little, as for one input.
        const std::string message =
            "merge needs at least two input files, found " + std::to_string(files.size());
        std::fprintf(stderr, "%s: %s\n%s", ProgramName, message.c_str(), options.Usage.c_str());
        return ExitUsage;
    }
    TMPEGaudio analyser;
    std::vector<TInput> inputs;
    for (const std::string& fileName : files) {
        if (!AddInput(fileName, options.TolerateErrors, analyser, inputs))
            return ExitFailure;
    }
    if (options.Sort)
        SortInputs(inputs, *options.Sort);

    MergeRequestRec request = options.Request();
    request.FrontCover = std::move(cover);
    std::int64_t totalBytes = 0;
    std::vector<TFileInfo> rows;
    rows.reserve(inputs.size());
    for (const TInput& input : inputs) {
        request.InputNames.push_back(input.Row.FileName);
        rows.push_back(input.Row);
        totalBytes += input.RangeBytes;
    }
    const MergeChecksRec checks = CheckMerge(request, rows);
    if (!MayWriteOutput(options, checks, request) ||
        !FormatsAccepted(options, checks, request.InputNames) ||
        !CueTracksAccepted(options, checks, request.InputNames.size()))
        return ExitFailure;
    if (options.DryRun)
        return PrintPlan(options, request, checks);

    TWakePipe pipe;
    if (!pipe.IsOpen()) {
        ReportLine(std::string("cannot start the merge: ") + std::strerror(errno));
        return ExitFailure;
    }
    TStopSignals stopSignals(pipe.WriteEnd());

    if (StopSignal != 0) {
        ReportLine("interrupted");
        return StopExitCode();
    }

    // The worker plans the job (the output tags, the CUE sheet and the chapter titles), writes
    // them all and puts them in place at the end.
    TProgressBar bar(stderr, !options.Quiet && MessagesOnTerminal(), totalBytes);
    TMergeSink sink(pipe.WriteEnd());
    TMergeJob job;
    if (!job.StartMerge(std::move(request), sink)) {
        ReportLine("cannot start the merge");
        return ExitFailure;
    }

    // Sleep until the worker's completion, drawing the bar from the worker's count whenever it
    // has moved (as after each piece it copies); a stop signal asks the worker to stop first.
    std::optional<MergeJobResult> result;
    std::int64_t shownBytes = 0;
    const auto show = [&bar, &shownBytes](std::int64_t bytesDone) {
        if (bytesDone == shownBytes)
            return;
        shownBytes = bytesDone;
        bar.Update(bytesDone);
    };
    TWake wake;
    while (!result) {
        if (!pipe.WaitReadable(ProgressTickMs)) {
            show(job.BytesDone());
            continue;
        }
        if (!ReadWake(pipe, wake)) {
            // The pipe failed: let the worker end and collect it (it never waits on this thread).
            result = job.HandleMergeDone(job.WorkerId());
            if (!result) {
                ReportLine("cannot follow the merge");
                return ExitFailure;
            }
            break;
        }
        if (wake.Done)
            result = job.HandleMergeDone(wake.WorkerId);
        else if (StopSignal != 0)
            job.Terminate();
    }
    const MergeResult& copy = result->Copy;
    // A converted input counts while it is decoded, not while its frames are copied.
    show(copy.ConvertedInputs.empty() || copy.Status != MergeStatus::Done ? copy.BytesDone
                                                                          : totalBytes);
    bar.Finish();

    for (const std::string& warning : copy.Warnings)
        ReportLine("warning: " + warning);
    ReportRemovedTempFiles(copy.RemovedTempFiles);
    for (const std::string& changed : copy.ChangedInputs)
        Report(changed, "changed since it was analysed; analysed again before its copy");
    if (copy.Status == MergeStatus::Done)
        for (const ConvertedInputInfo& converted : copy.ConvertedInputs)
            Report(converted.FileName, "converted (" + converted.Reason + ")");
    if (copy.Status == MergeStatus::Done)
        for (std::size_t i = 0; i < copy.Trims.size(); ++i)
            if (const std::string trimmed = TrimText(copy.Trims, i); !trimmed.empty())
                Report(copy.Trims[i].FileName, trimmed);
    if (copy.Status == MergeStatus::Done && !copy.Loudness.Inputs.empty())
        std::fputs(MergeLoudnessText(copy.Loudness, job.InputNames()).c_str(), stderr);
    if (StopSignal != 0) {
        // As the dialog's Abort: the output and the CUE sheet stay as they were, unless the
        // signal came after they had been put in place.
        ReportLine(copy.Status == MergeStatus::Done ? "interrupted; the merge had already finished"
                                                    : "interrupted; nothing was written");
        return StopExitCode();
    }
    if (copy.Status != MergeStatus::Done) {
        std::string reason = copy.Reason.empty() ? std::string("merge stopped") : copy.Reason;
        if (copy.OutputCreated)
            reason += "; the merged output is in place";
        Report(copy.FileName.empty() ? options.Output : copy.FileName, reason);
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace varnholt::cli
