#include "cli/Report.h"

#include "formats/TextCodec.h"
#include "merge/FileInfo.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::cli {

namespace {

// Headers of the file list's seven columns.
constexpr std::array<std::string_view, 7> ColumnHeaders{
    "Filename", "Bitrate", "Samplingrate", "ChannelMode", "Version & Layer", "Filesize", "Duration"};

} // namespace

std::string FileReadError(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    std::string reason;
    if (::fstat(fd, &st) != 0)
        reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        reason = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        reason = "not a regular file";
    ::close(fd);
    return reason;
}

void AnalyseFile(const std::string& fileName, FileReport& report)
{
    report.FileName = fileName;
    report.ReadError = FileReadError(fileName);
    if (!report.ReadError.empty()) {
        report.Analysis.Clear();
        report.Lyrics3.Clear();
        return;
    }
    report.Analysis.LoadFromFile(fileName);
    report.Lyrics3.LoadFromFile(fileName);
}

std::string ReportText(const FileReport& report)
{
    std::string text = report.FileName + "\n";
    if (!report.ReadError.empty())
        return text + "  Error:           " + report.ReadError + "\n";

    const TMPEGaudio& a = report.Analysis;
    const std::vector<std::string> columns =
        ColumnTexts(MakeFileInfo(report.FileName, a, report.Lyrics3.Size()));
    for (std::size_t i = 0; i < ColumnHeaders.size() && i < columns.size(); ++i) {
        text += "  ";
        text += ColumnHeaders[i];
        text += ":";
        text.append(ColumnHeaders[0].size() + 8 - ColumnHeaders[i].size(), ' ');
        text += columns[i];
        text += "\n";
    }
    text += std::string("  Valid:") + std::string(ColumnHeaders[0].size() + 3, ' ') +
            (a.Valid() ? "yes" : "no") + "\n";
    for (const std::string& line : DetailsLines(a))
        text += "  " + line + "\n";
    return text;
}

nlohmann::ordered_json ReportJson(const FileReport& report)
{
    using nlohmann::ordered_json;
    const TMPEGaudio& a = report.Analysis;
    const VBRData& vbr = a.VBR();
    const FrameHeaderRec& frame = a.FrameHeader();
    const TID3v1& id3v1 = a.ID3v1();
    const TID3v2& id3v2 = a.ID3v2();
    const bool valid = a.Valid();

    ordered_json j = ordered_json::object();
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
    j["Encoder"] = Latin1ToUtf8(a.Encoder());
    j["VBR"] = ordered_json{
        {"Found", vbr.Found},
        {"HeaderID", Latin1ToUtf8(vbr.HeaderID)},
        {"Frames", vbr.Frames},
        {"Bytes", vbr.Bytes},
        {"Quality", vbr.Quality},
        {"Vendor", Latin1ToUtf8(vbr.Vendor)},
    };
    j["FrameHeader"] = ordered_json{
        {"Found", frame.Found},
        {"Position", frame.Position},
        {"Size", frame.Size},
        {"HasCRC", frame.HasCRC},
        {"Copyrighted", frame.Copyrighted},
        {"IsOriginal", frame.IsOriginal},
        {"Padded", frame.Padded},
        {"PrivateFlag", frame.PrivateFlag},
        {"VersionIndex", frame.VersionIndex},
        {"LayerIndex", frame.LayerIndex},
        {"BitRateIndex", frame.BitRateIndex},
        {"SampleRateIndex", frame.SampleRateIndex},
        {"ModeIndex", frame.ModeIndex},
        {"ModeExtension", frame.ModeExtension},
        {"EmphasisIndex", frame.EmphasisIndex},
    };
    j["ID3v1"] = ordered_json{
        {"Exists", id3v1.Exists()},
        {"VersionID", id3v1.VersionID()},
        {"Title", id3v1.Title()},
        {"Artist", id3v1.Artist()},
        {"Album", id3v1.Album()},
        {"Year", id3v1.Year()},
        {"Comment", id3v1.Comment()},
        {"Track", id3v1.Track()},
        {"GenreID", id3v1.GenreID()},
    };
    j["ID3v2"] = ordered_json{
        {"Exists", id3v2.Exists()},
        {"VersionID", id3v2.VersionID()},
        {"Size", id3v2.Size()},
        {"Title", id3v2.Title()},
        {"Artist", id3v2.Artist()},
        {"Album", id3v2.Album()},
        {"Track", id3v2.Track()},
        {"Year", id3v2.Year()},
        {"Genre", id3v2.Genre()},
        {"Comment", id3v2.Comment()},
        {"Composer", id3v2.Composer()},
        {"EncodedBy", id3v2.EncodedBy()},
        {"Copyright", id3v2.Copyright()},
        {"Language", id3v2.Language()},
        {"Link", id3v2.Link()},
    };
    j["Lyrics3"] = ordered_json{
        {"Exists", report.Lyrics3.Exists()},
        {"Version", report.Lyrics3.Version()},
        {"Size", report.Lyrics3.Size()},
    };
    return j;
}

std::string JsonText(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace varnholt::cli
