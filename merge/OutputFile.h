#pragma once
// The output file of a merge around the joined audio: the folders made for it, its tags, and
// what a failed commit means.

#include "formats/FileReplacement.h"
#include "merge/MergeFailure.h"
#include "merge/MergePlan.h"
#include "merge/MergeRequest.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace varnholt {

// The folders a job creates for its output, removed again (when still empty) unless kept.
class TCreatedFolders {
public:
    TCreatedFolders() = default;
    ~TCreatedFolders()
    {
        if (m_kept)
            return;
        // Deepest first; a folder that is not empty stays.
        for (const auto& folder : m_folders) {
            std::error_code ec;
            std::filesystem::remove(folder, ec);
        }
    }
    TCreatedFolders(const TCreatedFolders&) = delete;
    TCreatedFolders& operator=(const TCreatedFolders&) = delete;

    // Creates the missing folders of `folder`; false with `ec` set otherwise.
    bool Create(const std::filesystem::path& folder, std::error_code& ec)
    {
        namespace fs = std::filesystem;
        for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            m_folders.push_back(p);
            if (p == p.parent_path())
                break;
        }
        fs::create_directories(folder, ec);
        return !ec;
    }
    void Keep() { m_kept = true; }

private:
    std::vector<std::filesystem::path> m_folders; // deepest first
    bool m_kept = false;
};

// Why a commit of `file` failed, for the result; a problem keeps the new content beside it
// under a free name. `cueSheet`: the file is the CUE sheet, not the merged output.
MergeFailureRec CommitFailure(TFileReplacement& file, bool cueSheet);

// The length of the ID3v2 tag before the copy: the chapter times do not change it. 0 when no
// ID3v2 tag is asked for; -1 when the tag cannot be written.
std::int64_t ReservedTagLength(const MergeRequestRec& request, const MergePlan& plan);

// Appends the ID3v1 tag behind `audioLength` bytes of audio (which start at `base`) and writes
// the ID3v2 tag in front, as the request asks, with chapters timed by `endTicks` (the inputs
// joined so far). As the tag writers do on a finished file, the ID3v1 tag takes the place of a
// tag block ("TAG") already at the end of the audio. No failure, or why a tag could not be
// written.
MergeFailureRec WriteOutputTags(TFileReplacement& temp, std::int64_t base, std::int64_t audioLength,
                                const MergeRequestRec& request, const MergePlan& plan,
                                const std::vector<std::int64_t>& endTicks);

} // namespace varnholt
