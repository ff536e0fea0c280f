/*
 * Analyses one audio file and renders the result as an aligned text block or as JSON, and also
 * holds the JSON helpers for format differences and final serialisation. AnalyseFile fills a
 * FileReport that the caller may reuse; ReportText and FillReportJson then read from it without
 * going back to the file. The text form stops at a read error, whereas the JSON form writes the
 * analysis fields without looking at ReadError, so a caller that wants the reason in JSON has to
 * add it.
 */
#include "cli/Report.h"

#include "formats/FileAccess.h"
#include "formats/TextCodec.h"
#include "merge/FileInfo.h"
#include "merge/InputCheck.h"

#include <string_view>

namespace varnholt::cli {

std::string FileReadError(const std::string& fileName)
{
    TReadFile file;
    return file.Open(fileName) ? std::string() : file.ErrorText();
}

void AnalyseFile(const std::string& fileName, FileReport& report)
{
    report.FileName = fileName;
    // CheckInput does two jobs here: it fills the analysis in place and returns its verdict. Just
    // the three refusals below mean that the file could not be read; with any other one ReadError
    // stays empty and the report is still made from the analysis.
    const InputCheckRec check = CheckInput(fileName, report.Analysis, false);
    const bool unread = check.Refusal == InputRefusal::Missing ||
                        check.Refusal == InputRefusal::NotAFile ||
                        check.Refusal == InputRefusal::Unreadable;
    // Assigned on both outcomes, since a reused report would otherwise keep the previous file's
    // error.
    report.ReadError = unread ? check.ErrorText : std::string();
}

std::string ReportText(const FileReport& report)
{
    std::string text = report.FileName + "\n";
    if (!report.ReadError.empty())
        return text + "  Error:           " + report.ReadError + "\n";

    const TMPEGaudio& a = report.Analysis;
    const std::vector<std::string> columns =
        ColumnTexts(MakeFileInfo(report.FileName, a, a.Lyrics3().Size()));
    // Bounded by both lists, so a header without a text, or a text without a header, is left out.
    for (std::size_t i = 0; i < ColumnHeaders.size() && i < columns.size(); ++i) {
        text += "  ";
        text += ColumnHeaders[i];
        text += ":";
        // Each value starts at the same column, the first header's length plus 11: two blanks, the
        // header, the colon, then this padding. A header may be at most 8 characters longer than
        // the first one, or the unsigned subtraction wraps round.
        text.append(ColumnHeaders[0].size() + 8 - ColumnHeaders[i].size(), ' ');
        text += columns[i];
        text += "\n";
    }
    // "Valid:" is 6 characters with its colon, so padding of the first header's length plus 3
    // brings its value to the same column as those above.
    text += std::string("  Valid:") + std::string(ColumnHeaders[0].size() + 3, ' ') +
            (a.Valid() ? "yes" : "no") + "\n";
    for (const std::string& line : DetailsLines(a))
        text += "  " + line + "\n";
    return text;
}

void FillReportJson(const FileReport& report, nlohmann::ordered_json& j)
{
    using nlohmann::ordered_json;
    const TMPEGaudio& a = report.Analysis;
    const VBRData& vbr = a.VBR();
    const FrameHeaderRec& frame = a.FrameHeader();
    const TID3v1& id3v1 = a.ID3v1();
    const TID3v2& id3v2 = a.ID3v2();
    const bool valid = a.Valid();

    // Every key is written on every call, with null where there is no value, so nothing of the
    // previous file survives in a reused object. A key written under a condition would break that,
    // unless it is erased in the other case.
    j["FileName"] = report.FileName;
    j["Valid"] = valid;
    j["Version"] = a.Version();
    j["Layer"] = a.Layer();
    j["ChannelMode"] = a.ChannelMode();
    j["BitRate"] = a.BitRate();
    j["SampleRate"] = a.SampleRate();
    j["FrameCount"] = valid ? ordered_json(a.FrameCount()) : ordered_json(nullptr);
    j["Duration"] = a.Duration();
    j["AudioStart"] = a.AudioStart();
    j["AudioEnd"] = a.AudioEnd();
    j["FileLength"] = a.FileLength();
    // The analyser's raw bytes become UTF-8 here; otherwise bytes above 127 would mostly be
    // invalid in JSON and be replaced on output.
    j["Encoder"] = Latin1ToUtf8(a.Encoder());

    // On the first fill each new key can move the members of j, which ends the life of references
    // into it. Each group is therefore filled completely before the next key is added; keep new
    // fields inside their own group's block.
    ordered_json& v = j["VBR"];
    v["Found"] = vbr.Found;
    v["HeaderID"] = Latin1ToUtf8(vbr.HeaderID);
    v["Frames"] = vbr.Frames;
    v["Bytes"] = vbr.Bytes;
    v["Quality"] = vbr.Quality;
    v["Vendor"] = Latin1ToUtf8(vbr.Vendor);

    ordered_json& f = j["FrameHeader"];
    f["Found"] = frame.Found;
    f["Position"] = frame.Position;
    f["Size"] = frame.Size;
    f["HasCRC"] = frame.HasCRC;
    f["Copyrighted"] = frame.Copyrighted;
    f["IsOriginal"] = frame.IsOriginal;
    f["Padded"] = frame.Padded;
    f["PrivateFlag"] = frame.PrivateFlag;
    f["VersionIndex"] = frame.VersionIndex;
    f["LayerIndex"] = frame.LayerIndex;
    f["BitRateIndex"] = frame.BitRateIndex;
    f["SampleRateIndex"] = frame.SampleRateIndex;
    f["ModeIndex"] = frame.ModeIndex;
    f["ModeExtension"] = frame.ModeExtension;
    f["EmphasisIndex"] = frame.EmphasisIndex;

    ordered_json& t1 = j["ID3v1"];
    t1["Exists"] = id3v1.Exists();
    t1["VersionID"] = id3v1.VersionID();
    t1["Title"] = id3v1.Title();
    t1["Artist"] = id3v1.Artist();
    t1["Album"] = id3v1.Album();
    t1["Year"] = id3v1.Year();
    t1["Comment"] = id3v1.Comment();
    t1["Track"] = id3v1.Track();
    t1["GenreID"] = id3v1.GenreID();

    ordered_json& t2 = j["ID3v2"];
    t2["Exists"] = id3v2.Exists();
    t2["VersionID"] = id3v2.VersionID();
    t2["Size"] = id3v2.Size();
    t2["Title"] = id3v2.Title();
    t2["Artist"] = id3v2.Artist();
    t2["Album"] = id3v2.Album();
    t2["Track"] = id3v2.Track();
    t2["Year"] = id3v2.Year();
    t2["Genre"] = id3v2.Genre();
    t2["Comment"] = id3v2.Comment();
    t2["Composer"] = id3v2.Composer();
    t2["EncodedBy"] = id3v2.EncodedBy();
    t2["Copyright"] = id3v2.Copyright();
    t2["Language"] = id3v2.Language();
    t2["Link"] = id3v2.Link();

    ordered_json& l = j["Lyrics3"];
    l["Exists"] = a.Lyrics3().Exists();
    l["Version"] = a.Lyrics3().Version();
    l["Size"] = a.Lyrics3().Size();

    ordered_json& ape = j["APEv2"];
    ape["Exists"] = a.APEv2().Exists();
    ape["Size"] = a.APEv2().Size();
}

nlohmann::ordered_json ReportJson(const FileReport& report)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    FillReportJson(report, j);
    return j;
}

nlohmann::ordered_json FormatCheckJson(const std::vector<FormatDifferenceRec>& differences,
                                       const std::vector<std::string>& names)
{
    using nlohmann::ordered_json;
    ordered_json check = ordered_json::array();
    for (const FormatDifferenceRec& difference : differences) {
        ordered_json values = ordered_json::array();
        for (const FormatValueRec& value : difference.Values) {
            ordered_json files = ordered_json::array();
            // A row beyond the names still adds an empty string, so the list has one entry for
            // each row.
            for (const std::size_t row : value.Rows)
                files.push_back(row < names.size() ? names[row] : std::string());
            // A braced list of pairs that each begin with a string becomes a JSON object, so this
            // appends one object with two members, not nested arrays.
            values.push_back({{"Value", value.Value}, {"Files", std::move(files)}});
        }
        check.push_back({{"Field", FormatFieldKey(difference.Field)},
                         {"Harmful", difference.Harmful},
                         {"Values", std::move(values)}});
    }
    return check;
}

std::string JsonText(const nlohmann::ordered_json& value)
{
    // The arguments are no indentation, an unused fill character, no ASCII escaping, and
    // replacement of bad bytes. The library's default handler throws on invalid UTF-8, which a
    // file name can contain.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace varnholt::cli
