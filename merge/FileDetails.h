#pragma once
// Loading the details of one file on a thread of its own: its analysis and the size of its
// cover. The newest request wins: a load runs at most one at a time, the latest request waits
// behind it, and a result that a later request has overtaken is never handed back.

#include "formats/ID3v2Pictures.h"
#include "formats/MPEGaudio.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace varnholt {

// What a load found; an unreadable file gives an analysis that is not valid and no cover.
struct FileDetailsRec {
    std::uint64_t Request = 0; // the number Load returned
    std::string FileName;
    TMPEGaudio Analysis;
    CoverSizeInfo Cover;
};

class TFileDetailsLoader {
public:
    // `ready` is called on the loader's thread each time a result can be taken; it may call Take
    // but must not wait for the thread that owns the loader.
    explicit TFileDetailsLoader(std::function<void()> ready);
    // Stops the thread and waits for it; a load in progress is finished first (a single file)
    // and its result dropped.
    ~TFileDetailsLoader();
    TFileDetailsLoader(const TFileDetailsLoader&) = delete;
    TFileDetailsLoader& operator=(const TFileDetailsLoader&) = delete;

    // Asks for the file's details, in place of any request not yet started; earlier results
    // are no longer handed back. Returns the request's number (counting from 1).
    std::uint64_t Load(const std::string& fileName);
    // Drops the waiting request and every result not yet taken.
    void Cancel();
    // The result of the latest request, once it is loaded; nullopt before that, after Cancel
    // and once taken.
    std::optional<FileDetailsRec> Take();

private:
    void Work(const std::stop_token& stop);

    const std::function<void()> m_ready;
    std::mutex m_mutex;
    std::condition_variable_any m_changed; // a request was made, or a stop
    // Guarded by m_mutex:
    std::uint64_t m_latest = 0;             // the number of the latest request (or Cancel)
    std::optional<std::string> m_pending;   // the file of request m_latest, not yet started
    std::optional<FileDetailsRec> m_result; // the newest result, not yet taken
    std::jthread m_thread;                  // last: it starts once the members above exist
};

} // namespace varnholt
