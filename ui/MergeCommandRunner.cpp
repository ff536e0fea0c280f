#include "ui/MergeCommandRunner.h"

#include "formats/MPEGaudio.h"

namespace varnholt {

bool TMergeCommandRunner::CanMerge(std::size_t rowCount, const std::string& outputName)
{
    return rowCount >= 2 && !outputName.empty();
}

TagFlags TMergeCommandRunner::Prepare(const MergeOptions& options,
                                      const std::vector<TFileInfo>& rows,
                                      const std::string& outputName, const ID3v1Values& storedID3v1,
                                      const ID3v2Values& storedID3v2, TMPEGaudio& analyser)
{
    const std::string firstFile = rows.empty() ? std::string() : rows.front().FileName;
    FillOutputID3v1(OutputID3v1, options.FirstID3v1, firstFile, storedID3v1);
    FillOutputID3v2(OutputID3v2, options.FirstID3v2, firstFile, storedID3v2);

    TagFlags flags = 0;
    if (options.AddID3v1)
        flags |= TagFlagID3v1;
    if (options.AddID3v2)
        flags |= TagFlagID3v2;

    MergeFiles.clear();
    for (const TFileInfo& row : rows)
        MergeFiles.push_back(row.FileName);

    if (options.CreateCue) {
        BuildCueSheet(CueSheet, outputName, MergeFiles, options.CueMode, analyser);
        CueSheet.SaveToFile(CueFileName(outputName)); // a sheet that cannot be written is missing
    }
    OutputOptions.FixVBRHeader = options.FixVBRHeader;
    OutputOptions.AddChapters = options.AddChapters;
    OutputOptions.ChapterTitles = ChapterTitles(
        MergeFiles, options.CreateCue ? options.CueMode : CueTitleMode::None, CueSheet);
    return flags;
}

} // namespace varnholt
