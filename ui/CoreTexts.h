#pragma once
// The window's words for what the core returns as data: the status line's totals, the details
// panel's lines, the format warning, an output refusal, a merge failure, a picture left out.
// The English texts are the command line's; each is translated.

#include "merge/FileInfo.h"
#include "merge/MergeCommand.h"
#include "merge/MergeFailure.h"
#include "merge/OutputNames.h"
#include "merge/OutputTags.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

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
    // "Warning!", a line for each field, "Continue ?", each ended by "\r\n" but the last.
    static QString FormatWarning(const std::vector<FormatField>& fields);
    // What a refusal says of its file: "is a folder", ...
    static QString OutputRefusal(const OutputRefusalRec& refusal);
    // Why a merge failed: "cannot open: ...", ...
    static QString Failure(const MergeFailureRec& failure);
    // "FILE: picture 2 (front cover, image/jpeg) is left out: ...".
    static QString LeftOutPicture(const LeftOutPictureNote& note);
};

} // namespace varnholt
