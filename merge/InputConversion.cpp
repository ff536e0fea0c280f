#include "merge/InputConversion.h"

#include "codec/Converter.h"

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
    if (fd.IsOpen() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string name = folder + "/.varnholt-convert-XXXXXX";
    fd = TFileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.IsOpen())
        ::unlink(name.c_str());
    return fd;
}

// What the conversions share with the thread that waits for them.
struct SharedRec {
    std::mutex Mutex;
    std::condition_variable_any Changed;
    std::int64_t BytesDone = 0; // input bytes worked through, over all conversions
    std::size_t Running = 0;    // conversion threads not yet ended
    bool Failed = false;
    std::string FileName, Reason; // of the first failure
};

// Converts input `conversion` of the plan; false after a failure (recorded in `shared`).
bool ConvertOne(const MergePlan& plan, const ConversionInfo& conversion, const std::string& folder,
                const std::stop_token& stop, SharedRec& shared, std::unique_ptr<TReadFile>& file)
{
    const TMergeInfo& info = plan.Infos[conversion.Index];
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
    if (info.Identity && !(*info.Identity == input.Identity()))
        return fail(info.FileName, "changed since it was analysed");
    TFileDescriptor output = NamelessFile(folder);
    if (!output.IsOpen())
        return fail(folder, "cannot create a temporary file: " + ErrorText(errno));
    std::int64_t reported = 0;
    EncoderSettingsRec settings = plan.Conform.Encoder;
    settings.Gain = static_cast<float>(std::pow(10.0, conversion.GainDB / 20.0));
    const ConversionResultRec result =
        ConvertRange(input, conversion.Start, conversion.End, output.Get(), settings, stop,
                     [&](std::int64_t done) {
                         {
                             const std::lock_guard lock(shared.Mutex);
                             shared.BytesDone += done - reported;
                         }
                         reported = done;
                         shared.Changed.notify_all();
                     });
    switch (result.Status) {
    case ConversionStatus::Done:
        break;
    case ConversionStatus::Stopped:
        return false;
    case ConversionStatus::WriteFailed:
        return fail(folder, result.Reason);
    case ConversionStatus::DecodeFailed:
    case ConversionStatus::EncodeFailed:
    case ConversionStatus::ReadFailed:
        return fail(info.FileName, result.Reason);
    }
    file = std::make_unique<TReadFile>();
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
    result.Files.resize(plan.Infos.size());
    const std::vector<ConversionInfo>& inputs = plan.Conform.Inputs;
    if (inputs.empty())
        return result;
    if (threads == 0)
        threads = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t count = std::min<std::size_t>(threads, inputs.size());

    SharedRec shared;
    shared.Running = count;
    // The conversions end on the job's stop, and on the first failure.
    std::stop_source cancel;
    const std::stop_callback forward(stop, [&cancel] { cancel.request_stop(); });
    std::atomic<std::size_t> next{0};
    {
        std::vector<std::jthread> workers;
        workers.reserve(count);
        for (std::size_t t = 0; t < count; ++t)
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < inputs.size(); i = next++) {
                    if (cancel.stop_requested())
                        break;
                    const ConversionInfo& conversion = inputs[i];
                    if (!ConvertOne(plan, conversion, folder, cancel.get_token(), shared,
                                    result.Files[conversion.Index]))
                        cancel.request_stop();
                }
                {
                    const std::lock_guard lock(shared.Mutex);
                    --shared.Running;
                }
                shared.Changed.notify_all();
            });
        // Progress is reported from here, the job's thread, while the conversions run.
        std::int64_t shown = 0;
        std::unique_lock lock(shared.Mutex);
        while (shared.Running > 0) {
            shared.Changed.wait(lock,
                                [&] { return shared.Running == 0 || shared.BytesDone != shown; });
            if (shared.BytesDone != shown && progress) {
                shown = shared.BytesDone;
                lock.unlock();
                progress(shown);
                lock.lock();
            }
        }
    }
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
