/*
 * Renders a finished merge plan for the dry run, as a text table or as an ordered JSON object; it
 * computes nothing of the plan itself. Both forms walk the inputs by index and use that index to
 * look up each one's conversion reason, trimmed silence and loudness, then walk the seams and look
 * up each pause by the seam's right-hand input. The text numbers inputs from 1, the JSON from 0.
 * Loudness may be null and then leaves no trace, while Plan must be set by the caller.
 */
#include "cli/PlanReport.h"

#include "cli/LoudnessReport.h"
#include "cli/Report.h"
#include "cli/SilenceReport.h"

#include <cmath>
#include <cstdio>

namespace varnholt::cli {

namespace {

// The reason input `index` is converted; empty when it is copied.
std::string ConversionReason(const MergePlan& plan, std::size_t index)
{
    // Entries carry their own input index, so their place in the list says nothing and has to be
    // searched. An entry without a reason still yields "converted", because callers take an empty
    // result to mean the input is copied.
    for (const ConversionInfo& conversion : plan.Conform.Inputs)
        if (conversion.Index == index)
            return conversion.Reason.empty() ? std::string("converted") : conversion.Reason;
    return {};
}

std::string GapText(const SeamInfo& seam)
{
    // An unset gap means unknown, which differs from a known gap of zero, printed as "0.0 ms of
    // silence".
    if (!seam.GapMs)
        return "silence unknown (no LAME tag on both sides)";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms of silence", *seam.GapMs);
    return text;
}

// ", gapless" or ", not gapless: why" when gapless seams were asked for.
std::string GaplessText(const SeamInfo& seam)
{
    if (seam.Gapless == GaplessOutcome::NotAsked)
        return {};
    if (seam.Gapless == GaplessOutcome::Applied)
        return ", gapless";
    return ", not gapless: " + GaplessOutcomeText(seam.Gapless);
}

std::string Column(std::string text, std::size_t width)
{
    // Pads but never cuts: text longer than the width pushes the rest of its row to the right. The
    // two blanks come on top of the width, so a column of 10 takes 12 characters.
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text + "  ";
}

} // namespace

std::string PlanText(const PlanReportRec& report)
{
    const MergePlan& plan = *report.Plan;
    std::string text = "Plan for " + report.OutputName + " (dry run: nothing written)\n";
    text += "  " + Column("#", 3) + Column("Start", 10) + Column("End", 10) + Column("Bytes", 10) +
            Column("Mended", 6) + "File\n";
    for (std::size_t i = 0; i < plan.Infos.size(); ++i) {
        const TMergeInfo& info = plan.Infos[i];
        // Mended may be shorter than the list of inputs; an input without an entry shows 0. The
        // file name comes last so that it and the notes after it can have any length without
        // upsetting the columns.
        text += "  " + Column(std::to_string(i + 1), 3) +
                Column(std::to_string(info.AudioStart), 10) +
                Column(std::to_string(MergeRangeEnd(info)), 10) +
                Column(std::to_string(MergeRangeBytes(info)), 10) +
                Column(std::to_string(i < report.Mended.size() ? report.Mended[i] : 0), 6) +
                info.FileName;
        if (const std::string reason = ConversionReason(plan, i); !reason.empty())
            text += " (converted: " + reason + ")";
        if (const std::string trimmed = TrimText(plan.Trims, i); !trimmed.empty())
            text += " (" + trimmed + ")";
        text += "\n";
    }
    if (report.Loudness != nullptr) {
        std::vector<std::string> names;
        for (const TMergeInfo& info : plan.Infos)
            names.push_back(info.FileName);
        text += MergeLoudnessText(*report.Loudness, names);
    }
    text += report.Seams.empty() ? "No seams\n" : "Seams:\n";
    // Seam indices count from 0 and the table's rows from 1, so the seam between inputs 0 and 1
    // prints as "1-2".
    for (const SeamInfo& seam : report.Seams)
        text += "  " +
                Column(std::to_string(seam.Left + 1) + "-" + std::to_string(seam.Right + 1), 7) +
                GapText(seam) + ", " + std::to_string(seam.ReservoirMended) +
                (seam.ReservoirMended == 1 ? " frame" : " frames") + " mended" + GaplessText(seam) +
                PauseText(plan.Pauses, seam.Right) + "\n";
    return text;
}

nlohmann::ordered_json PlanJson(const PlanReportRec& report)
{
    using nlohmann::ordered_json;
    const MergePlan& plan = *report.Plan;
    ordered_json j = ordered_json::object();
    j["Output"] = report.OutputName;
    // An ordered_json object keeps its members in a vector, so adding a key to j can move them and
    // leave this reference dangling. The inputs are therefore completed before "Loudness" is
    // added, and the seams below before "FormatCheck".
    ordered_json& inputs = j["Inputs"] = ordered_json::array();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < plan.Infos.size(); ++i) {
        const TMergeInfo& info = plan.Infos[i];
        names.push_back(info.FileName);
        ordered_json input = ordered_json::object();
        input["FileName"] = info.FileName;
        input["AudioStart"] = info.AudioStart;
        input["AudioEnd"] = MergeRangeEnd(info);
        input["Bytes"] = MergeRangeBytes(info);
        if (const std::string reason = ConversionReason(plan, i); !reason.empty())
            input["Converted"] = reason;
        AddTrimJson(input, plan.Trims, i);
        if (report.Loudness != nullptr)
            FillInputLoudnessJson(*report.Loudness, i, input);
        inputs.push_back(std::move(input));
    }
    if (report.Loudness != nullptr)
        j["Loudness"] = MergeLoudnessJson(*report.Loudness);
    ordered_json& seams = j["Seams"] = ordered_json::array();
    for (const SeamInfo& seam : report.Seams) {
        ordered_json object = ordered_json::object();
        object["Left"] = seam.Left;
        object["Right"] = seam.Right;
        // Scaling by 100 before rounding keeps two decimals: 26.1224 becomes 2612.24, then 2612,
        // then 26.12.
        object["GapMs"] =
            seam.GapMs ? ordered_json(std::round(*seam.GapMs * 100) / 100) : ordered_json(nullptr);
        object["ReservoirMended"] = seam.ReservoirMended;
        AddPauseJson(object, plan.Pauses, seam.Right);
        // Three cases reach the reader: no key when gapless was not asked for, true when applied,
        // and false together with a note.
        if (seam.Gapless != GaplessOutcome::NotAsked) {
            object["Gapless"] = seam.Gapless == GaplessOutcome::Applied;
            if (seam.Gapless != GaplessOutcome::Applied)
                object["GaplessNote"] = GaplessOutcomeText(seam.Gapless);
        }
        seams.push_back(std::move(object));
    }
    // The names were gathered in input order by the first loop, so the row numbers in the
    // differences find the right files.
    j["FormatCheck"] = FormatCheckJson(report.FormatDifferences, names);
    return j;
}

} // namespace varnholt::cli
