#pragma once
// Analysing a list of inputs on several threads: the given paths are expanded into the files
// inside the folders among them (by one worker at a time, so that the files keep their place),
// each file is checked and analysed by the first free worker, and the results are taken back in
// the order the paths were given, a batch at a time, as they finish. Workers run at most a
// bounded number of results ahead of those taken, so memory stays bounded however long the list.

#include "merge/FileInfo.h"
#include "merge/InputCheck.h"
#include "merge/InputFiles.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace varnholt {

// One path the analysis left out, and why.
struct InputRefusalInfo {
    std::string FileName;
    InputRefusal Reason = InputRefusal::Missing;
    std::error_code Error; // FolderUnreadable: why
};

// What a take hands back.
struct AnalysedBatchRec {
    std::vector<TFileInfo> Rows;            // the accepted files, in the order given
    std::vector<InputRefusalInfo> Refusals; // the refused ones and unreadable folders
    std::size_t Done = 0;                   // files handed back so far, refused ones included
    std::size_t Total = 0;                  // files known so far
    bool NextReady = false;                 // a further result is ready now
    bool Complete = false;                  // every file is handed back and none will come
};

class TInputAnalysis {
public:
    // `makeCompare` gives the order of a folder's entries; it is called on a worker thread when
    // the first folder is met. `finished` is called on a worker thread when the last file given
    // so far has been analysed; it must not call back into the analysis. Workers analyse at most
    // `maxAhead` files beyond those taken.
    TInputAnalysis(std::function<TextCompare()> makeCompare, std::function<void()> finished,
                   std::size_t maxAhead = DefaultMaxAhead);
    // Stops the workers and waits for them; results not yet taken are dropped.
    ~TInputAnalysis();
    TInputAnalysis(const TInputAnalysis&) = delete;
    TInputAnalysis& operator=(const TInputAnalysis&) = delete;

    // Queues the paths behind those given before; `tolerateErrors` holds for these.
    void Add(const std::vector<std::string>& paths, bool tolerateErrors);
    // Takes the finished results that follow those taken, up to `limit` files.
    AnalysedBatchRec Take(std::size_t limit);
    // Asks the workers to end without waiting for them; no further result is analysed.
    void Stop();
    // True when no worker runs any more (after Stop, or when every file is analysed).
    bool Idle() const;
    // Files known so far, a path not yet expanded counting as one.
    std::size_t Total() const;

    // The number of workers at most.
    static int MaxWorkers();
    // Files analysed, taken or not.
    std::size_t Analysed() const;

    // Results analysed but not yet taken, at most, unless told otherwise.
    static constexpr std::size_t DefaultMaxAhead = 4096;

private:
    struct Input {
        std::string Path;
        bool TolerateErrors = false;
    };
    struct Item {
        std::string FileName;
        bool TolerateErrors = false;
        bool Ready = false;
        std::optional<TFileInfo> Info;
        InputRefusal Refusal = InputRefusal::Missing; // without Info: why
    };

    void Work();
    void Expand(std::unique_lock<std::mutex>& lock);
    bool MoreToCome() const { return m_expanding || !m_inputs.empty(); } // mutex held
    std::size_t Known() const { return m_taken + m_items.size(); }       // mutex held

    const std::function<TextCompare()> m_makeCompare;
    const std::function<void()> m_finished;
    const std::size_t m_maxAhead;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // items appended or taken, the expansion ended, or Stop
    // Guarded by m_mutex:
    std::deque<Input> m_inputs;  // paths not yet expanded, in order
    bool m_expanding = false;    // a worker is expanding paths into m_items
    std::deque<Item> m_items;    // the files not yet taken; the first is file m_taken
    std::size_t m_taken = 0;     // files taken
    std::size_t m_next = 0;      // the next file to analyse
    std::size_t m_completed = 0; // files analysed
    int m_active = 0;            // workers that have not ended
    bool m_stop = false;
    std::vector<InputRefusalInfo> m_folderErrors; // folders that could not be listed
    std::vector<std::jthread> m_workers; // the owner's thread only; joined by the destructor
};

} // namespace varnholt
