/*
 * Converts the planned inputs in parallel, each into a nameless temporary file, and hands back the
 * open files. ConvertInputs has RunInParallel call ConvertOne for each conversion; each call fills
 * the slot of Files given by its Index, so the indices must differ and lie within plan.Infos. The
 * failure and the byte count are shared and changed under the record's mutex. A run that does not
 * end as Done hands back no file at all.
 */
#include "merge/InputConversion.h"

#include "codec/Converter.h"

#include "merge/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace varnholt {

namespace {

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

// A file without a name in `folder`, open for reading and writing; -1 (errno set) when none can
// be made. Where the file system has no O_TMPFILE, a named file is made and unlinked at once.
TFileDescriptor NamelessFile(const std::string& folder)
{
    TFileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // Only these errors, which a system without O_TMPFILE gives, lead to the named file. Others,
    // such as a full disk or a missing permission, go back to the caller with errno as it is.
    if (fd.IsOpen() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string name = folder + "/.varnholt-convert-XXXXXX";
    // mkostemp replaces the X characters in `name` itself, so the unlink below gets the real path.
    fd = TFileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.IsOpen())
        ::unlink(name.c_str());
    return fd;
}

using SharedRec = ParallelWorkRec;

// Converts input `conversion` of the plan; false after a failure (recorded in `shared`).
bool ConvertOne(const MergePlan& plan, const ConversionInfo& conversion, const std::string& folder,
                const std::stop_token& stop, SharedRec& shared, std::unique_ptr<TReadFile>& file)
{
    const TMergeInfo& info = plan.Infos[conversion.Index];
    // Keeps the first failure only, so that conversions failing after it do not hide the cause. It
    // returns false for the caller to pass on.
    const auto fail = [&](std::string fileName, std::string reason) {
        const std::lock_guard lock(shared.Mutex);
        if (!shared.Failed) {
            shared.Failed = true;
            shared.FileName = std::move(fileName);
            shared.Reason = std::move(reason);
        }
        return false;
    };
    TReadFile input;
    if (!input.Open(info.FileName))
        return fail(info.FileName, input.WrongKind() ? std::string("not a regular file")
                                                     : "cannot open: " + input.ErrorText());
    // Start and End are offsets into the file as it was analysed; in a changed file they could
    // point anywhere. An input without an Identity is not compared.
    if (info.Identity && !(*info.Identity == input.Identity()))
        return fail(info.FileName, "changed since it was analysed");
    TFileDescriptor output = NamelessFile(folder);
    if (!output.IsOpen())
        return fail(folder, "cannot create a temporary file: " + ErrorText(errno));
    // `done` is a running total for this input, so only its growth is added to the shared count:
    // reports of 100 and then 250 add 100 and 150.
    std::int64_t reported = 0;
    EncoderSettingsRec settings = plan.Conform.Encoder;
    // From decibels to an amplitude factor: 0 dB gives 1, -6 dB gives about 0.5.
    settings.Gain = static_cast<float>(std::pow(10.0, conversion.GainDB / 20.0));
    const ConversionResultRec result =
        ConvertRange(input, conversion.Start, conversion.End, output.Get(), settings, stop,
                     [&](std::int64_t done) {
                         {
                             const std::lock_guard lock(shared.Mutex);
                             shared.BytesDone += done - reported;
                         }
                         reported = done;
                         // Notified after the lock is released, so that the woken thread can take
                         // the mutex at once.
                         shared.Changed.notify_all();
                     });
    switch (result.Status) {
    case ConversionStatus::Done:
        break;
    case ConversionStatus::Stopped:
        // A stop is not recorded as a failure; ConvertInputs recognises it by its own stop token.
        return false;
    case ConversionStatus::WriteFailed:
        // A failed write is a matter of the output's place, so the folder is named and not the
        // input.
        return fail(folder, result.Reason);
    case ConversionStatus::DecodeFailed:
    case ConversionStatus::EncodeFailed:
    case ConversionStatus::ReadFailed:
        return fail(info.FileName, result.Reason);
    }
    file = std::make_unique<TReadFile>();
    // If this fails, the slot already holds a file object; ConvertInputs empties it with the
    // others.
    if (!file->Adopt(std::move(output)))
        return fail(folder, "cannot read a temporary file: " + ErrorText(file->Error()));
    return true;
}

} // namespace

ConversionsResultRec ConvertInputs(const MergePlan& plan, const std::string& folder,
                                   const std::stop_token& stop,
                                   const std::function<void(std::int64_t)>& progress,
                                   unsigned threads)
{
    ConversionsResultRec result;
    // Sized for all inputs before any thread starts, so the slots do not move while the
    // conversions hold references to them.
    result.Files.resize(plan.Infos.size());
    const std::vector<ConversionInfo>& inputs = plan.Conform.Inputs;
    if (inputs.empty())
        return result;
    SharedRec shared;
    // Progress is reported from here, the job's thread, while the conversions run.
    RunInParallel(inputs.size(), threads, stop, shared, progress,
                  [&](std::size_t i, const std::stop_token& cancel) {
                      const ConversionInfo& conversion = inputs[i];
                      return ConvertOne(plan, conversion, folder, cancel, shared,
                                        result.Files[conversion.Index]);
                  });
    // A failure outranks a stop request when both have happened.
    if (shared.Failed) {
        result.Status = ConversionsStatus::Failed;
        result.FileName = shared.FileName;
        result.Reason = shared.Reason;
    } else if (stop.stop_requested()) {
        result.Status = ConversionsStatus::Stopped;
    }
    if (result.Status != ConversionsStatus::Done)
        for (auto& file : result.Files)
            file.reset();
    return result;
}

} // namespace varnholt
