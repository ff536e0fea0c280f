#pragma once
// The window's words for what the core returns as data: the status line's totals, the details
// panel's lines, the format check's question, an output refusal, a merge failure, a picture left
// out. The English texts are the command line's; each is translated.

#include "merge/FileInfo.h"
#include "merge/MergeCommand.h"
#include "merge/MergeFailure.h"
#include "merge/OutputNames.h"
#include "merge/OutputTags.h"
#include "merge/SeamReport.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <vector>

namespace varnholt {

class TCoreTexts {
    Q_DECLARE_TR_FUNCTIONS(TCoreTexts)

public:
    // "N Files / h:nn:ss / K KB".
    static QString StatusLine(const ListTotalsInfo& totals);
    // The six lines of the details panel ("???" each for a file that is not valid).
    static QStringList DetailsLines(const DetailsInfo& details, const QString& decimalSeparator);
    // "MP3s have different Bitrates." and the others.
    static QString FormatFieldLine(FormatField field);
    // What players do with a join that changes a harmful figure; empty for a harmless one.
    static QString FormatHarmText(FormatField field);
    // A value as the check's lines show it: "44100 Hz", "128 kbps", "mono", ...
    static QString FormatValueText(FormatField field, const std::string& value);
    // The files of a value: all names when few, else their count and the first names.
    static QString FormatFilesText(const std::vector<std::size_t>& rows,
                                   const std::vector<std::string>& names);
    // The lines of one difference: the field's line, the harm text (harmful ones only), then
    // "  VALUE: FILES" for each value shown and one that counts the others.
    static QStringList FormatDifferenceLines(const FormatDifferenceRec& difference,
                                             const std::vector<std::string>& names);
    // The window's question: with a harmful difference "Warning!", the harmful figures' lines,
    // then the harmless ones' under their heading; else a note with the harmless ones; then
    // "Continue?". `names` by row.
    static QString FormatWarning(const std::vector<FormatDifferenceRec>& differences,
                                 const std::vector<std::string>& names);
    // What a refusal says of its file: "is a folder", ...
    static QString OutputRefusal(const OutputRefusalRec& refusal);
    // Why a merge failed: "cannot open: ...", ...
    static QString Failure(const MergeFailureRec& failure);
    // "FILE: picture 2 (front cover, image/jpeg) is left out: ...".
    static QString LeftOutPicture(const LeftOutPictureNote& note);
    // Why a seam asked to be gapless is not: "no LAME tag on both sides"; empty for NotAsked
    // and Applied.
    static QString GaplessOutcomeText(GaplessOutcome outcome);
};

} // namespace varnholt
