/*
 * Words the pauses and the trimmed silence for the plan report, each as a text fragment and as
 * JSON members. All four public functions take a whole list and an input index, and add nothing
 * when the list is too short, so callers need not test whether the feature was used.
 */
#include "cli/SilenceReport.h"

#include <cmath>
#include <cstdio>

namespace varnholt::cli {

namespace {

double Hundredths(double ms)
{
    return std::round(ms * 100) / 100;
}

std::string WholeMs(double ms)
{
    // Rounds to the nearest millisecond, so 2971.6 gives "2972 ms".
    return std::to_string(std::llround(ms)) + " ms";
}

} // namespace

std::string PauseText(const std::vector<PauseInfo>& pauses, std::size_t right)
{
    // The list is indexed by the input that follows the pause; the range test must come first, as
    // it guards the element access.
    if (right >= pauses.size() || !pauses[right].Asked)
        return {};
    const PauseInfo& pause = pauses[right];
    char text[96];
    std::snprintf(text, sizeof text, ", pause %.1f ms (%lld silent %s)", pause.Ms(),
                  static_cast<long long>(pause.Frames), pause.Frames == 1 ? "frame" : "frames");
    return text;
}

void AddPauseJson(nlohmann::ordered_json& seam, const std::vector<PauseInfo>& pauses,
                  std::size_t right)
{
    if (right >= pauses.size() || !pauses[right].Asked)
        return;
    seam["PauseMs"] = Hundredths(pauses[right].Ms());
    seam["PauseFrames"] = pauses[right].Frames;
}

std::string TrimText(const std::vector<SilenceTrimInfo>& trims, std::size_t index)
{
    if (index >= trims.size())
        return {};
    const SilenceTrimInfo& trim = trims[index];
    // The text says nothing when both ends are zero, while the JSON below writes the zeros, which
    // tells "looked and found none" from "not looked for".
    if (trim.StartFrames == 0 && trim.EndFrames == 0)
        return {};
    return "trimmed " + WholeMs(trim.StartMs()) + " of silence at the start, " +
           WholeMs(trim.EndMs()) + " at the end";
}

void AddTrimJson(nlohmann::ordered_json& input, const std::vector<SilenceTrimInfo>& trims,
                 std::size_t index)
{
    if (index >= trims.size())
        return;
    input["TrimmedStartMs"] = Hundredths(trims[index].StartMs());
    input["TrimmedEndMs"] = Hundredths(trims[index].EndMs());
}

} // namespace varnholt::cli
