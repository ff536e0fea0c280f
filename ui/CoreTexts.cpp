/*
 * Turns the enums, flags and records that the core returns into translated text for the window.
 * The methods are static and keep no state, so the same input and the same installed translation
 * give the same words. The format check's question is built in layers: FormatWarning groups the
 * differences, FormatDifferenceLines writes one of them, and the field, harm, value and file texts
 * fill its lines. The remaining methods stand on their own and turn one record or enum value into
 * a line or a few lines. A value that a switch does not name gives an empty string or a neutral
 * fallback, never an error.
 */
#include "ui/CoreTexts.h"

#include "formats/ID3v2Pictures.h"
#include "formats/TextCodec.h"

#include <QDir>

namespace varnholt {

namespace {

// Reads the bytes as UTF-8, as QString::fromStdString does. Text in another encoding has to be
// converted first, as LeftOutPicture does with a MIME type.
QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// A tag's part of the flags line: its version and a blank, nothing for a version not known, or
// "no" when the file has none.
QString TagVersionPart(bool exists, const std::string& number)
{
    // The number is looked at only for a tag that exists, so a missing tag reads "no" whatever
    // `number` holds. Both non-empty results end in a blank because the part goes straight into
    // the flags line of DetailsLines.
    if (!exists)
        return TCoreTexts::tr("no") + QLatin1Char(' ');
    return number.empty() ? QString() : FromStd(number) + QLatin1Char(' ');
}

// Names the three types that have words here and shows any other by its number, so a type of 17
// reads "type 17" and no picture is left without a kind.
QString PictureTypeName(std::uint8_t type)
{
    switch (type) {
    case PictureTypeOther:
        return TCoreTexts::tr("other");
    case PictureTypeFrontCover:
        return TCoreTexts::tr("front cover");
    case PictureTypeBackCover:
        return TCoreTexts::tr("back cover");
    default:
        return TCoreTexts::tr("type %1").arg(type);
    }
}

// A flag's value, "NAME" or "No NAME", in words; any other value as it is.
QString FlagText(const std::string& value, const std::string& name, const QString& set,
                 const QString& unset)
{
    // With the name "CRC", the value "CRC" gives `set` and "No CRC" gives `unset`. The comparison
    // is exact, case and blank included, so anything else reaches the user untranslated instead of
    // being lost.
    if (value == name)
        return set;
    return value == "No " + name ? unset : FromStd(value);
}

} // namespace

// The file count goes to tr() as %n, which also lets a translation choose its plural form. It is
// cast because tr() takes an int there. The two arg() calls then fill %1 and %2 in that order.
QString TCoreTexts::StatusLine(const ListTotalsInfo& totals)
{
    return tr("%n Files / %1 / %2 KB", nullptr, static_cast<int>(totals.Files))
        .arg(FromStd(FormatPlayTime(totals.Duration)))
        .arg(totals.Bytes / 1024);
}

// Builds the six lines in the order the panel shows them. The decimal separator comes from the
// caller, so this code does not depend on a locale of its own.
QStringList TCoreTexts::DetailsLines(const DetailsInfo& details, const QString& decimalSeparator)
{
    // The count of 6 must match the number of entries in the list returned below. A line added
    // there needs one more here, or an invalid file would give fewer lines than a valid one.
    if (!details.Valid)
        return QStringList(6, QStringLiteral("???"));
    // A VBR file shows the word in place of a figure, so details.BitRate is not used for it. A
    // constant 128 gives "128 kbps".
    const QString bitRate =
        details.VBR ? QStringLiteral("VBR") : tr("%1 kbps").arg(details.BitRate);
    // Where texts are filled in, the arg() overload with several strings is used: it replaces all
    // its markers in one pass, so a percent sign inside one value is not taken for the marker of
    // the next. The frame count goes in as %n, which leaves %1 for the frame length.
    return {
        tr("Duration %1 / %2 seconds")
            .arg(FromStd(FormatPlayTime(details.Duration)),
                 FromStd(FormatSeconds(details.Duration, decimalSeparator.toStdString()))),
        tr("MPEG %1 layer %2").arg(FromStd(details.Version), FromStd(details.Layer)),
        tr("(ID3v.%1 / %2, %3, %4, %5)")
            .arg(TagVersionPart(details.ID3v1, details.ID3v1Number),
                 TagVersionPart(details.ID3v2, details.ID3v2Number),
                 details.CRC ? tr("CRC") : tr("No CRC"),
                 details.Copyrighted ? tr("Copyright") : tr("No Copyright"),
                 details.Original ? tr("Original") : tr("No Original")),
        tr("%1, %2 Hz, %3 ").arg(bitRate).arg(details.SampleRate).arg(FromStd(details.ChannelMode)),
        tr("MPEG data = %1 --> %2").arg(details.AudioStart).arg(details.AudioEnd),
        tr("Frame len = %1, %n frames", nullptr, static_cast<int>(details.Frames))
            .arg(details.FrameLength),
    };
}

QString TCoreTexts::FormatFieldLine(FormatField field)
{
    switch (field) {
    case FormatField::SampleRate:
        return tr("MP3s have different Samplingrates.");
    case FormatField::Channels:
        return tr("MP3s have different Channel counts.");
    case FormatField::Version:
        return tr("MP3s have different Version.");
    case FormatField::Layer:
        return tr("MP3s have different Layers.");
    case FormatField::BitRate:
        return tr("MP3s have different Bitrates.");
    case FormatField::ChannelMode:
        return tr("MP3s have different Channelmodes.");
    case FormatField::Emphasis:
        return tr("MP3s have different Emphasis.");
    case FormatField::CRC:
        return tr("MP3s have different CRC settings.");
    case FormatField::Copyright:
        return tr("MP3s have different Copyright flags.");
    case FormatField::Original:
        return tr("MP3s have different Original flags.");
    }
    // The switch has no default, so a compiler that checks enum switches can point at a field
    // added without a text. A value outside the enum ends here with an empty line.
    return {};
}

// Has a text for the four fields whose change upsets playback. FormatDifferenceLines adds this
// text for any difference marked Harmful, so a further field marked that way needs a case here, or
// an empty line would appear under its heading.
QString TCoreTexts::FormatHarmText(FormatField field)
{
    switch (field) {
    case FormatField::SampleRate:
        return tr("Players play the later part too fast or too slow, or stop where it starts.");
    case FormatField::Channels:
        return tr("Players play the part with the other channel count garbled or silent, or stop "
                  "where it starts.");
    case FormatField::Version:
        return tr("Players play the part of the other MPEG version too fast, too slow or as "
                  "noise, or stop where it starts.");
    case FormatField::Layer:
        return tr("Players decode the part of the other layer as noise, or stop where it starts.");
    default:
        return {};
    }
}

// Adds the unit or the words that fit the field. The number itself is not parsed: "44100" simply
// becomes "44100 Hz".
QString TCoreTexts::FormatValueText(FormatField field, const std::string& value)
{
    switch (field) {
    case FormatField::SampleRate:
        return tr("%1 Hz").arg(FromStd(value));
    case FormatField::BitRate:
        return tr("%1 kbps").arg(FromStd(value));
    case FormatField::Channels:
        // Channel counts arrive as text. Only "1" and "2" have words; any other value, an empty
        // one included, reads "unknown".
        return value == "1" ? tr("mono") : value == "2" ? tr("two channels") : tr("unknown");
    case FormatField::CRC:
        return FlagText(value, "CRC", tr("CRC"), tr("No CRC"));
    case FormatField::Copyright:
        return FlagText(value, "Copyright", tr("Copyright"), tr("No Copyright"));
    case FormatField::Original:
        return FlagText(value, "Original", tr("Original"), tr("No Original"));
    // Version, layer, channel mode and emphasis are shown as they come, without translation.
    default:
        return FromStd(value);
    }
}

// `rows` holds indices into `names`. Up to FormatAllNames rows are all named; beyond that the
// count leads and the first FormatFirstNames names follow, ending in dots.
QString TCoreTexts::FormatFilesText(const std::vector<std::size_t>& rows,
                                    const std::vector<std::string>& names)
{
    const bool all = rows.size() <= FormatAllNames;
    QStringList shown;
    // In the short form the loop runs to FormatFirstNames without looking at rows.size(). That
    // stays in range as long as FormatFirstNames is not larger than FormatAllNames, which must
    // hold when either is changed. A row that has no entry in `names` shows as "?".
    for (std::size_t i = 0; i < (all ? rows.size() : FormatFirstNames); ++i)
        shown << (rows[i] < names.size() ? FromStd(names[rows[i]]) : QStringLiteral("?"));
    const QString list = shown.join(QStringLiteral(", "));
    // The list goes in last because arg() looks for markers in the text built so far. If it went
    // in first, a file name containing "%2" could swallow the next argument.
    return all ? list : tr("%1 files: %2, ...").arg(rows.size()).arg(list);
}

QStringList TCoreTexts::FormatDifferenceLines(const FormatDifferenceRec& difference,
                                              const std::vector<std::string>& names)
{
    QStringList lines{FormatFieldLine(difference.Field)};
    if (difference.Harmful)
        lines << FormatHarmText(difference.Field);
    // Counts the files of the values that get no line of their own. The values are shown in the
    // order given, so whoever fills difference.Values decides which ones are cut.
    std::size_t otherFiles = 0;
    for (std::size_t v = 0; v < difference.Values.size(); ++v) {
        const FormatValueRec& value = difference.Values[v];
        if (v < FormatShownValues)
            lines << QStringLiteral("  %1: %2")
                         .arg(FormatValueText(difference.Field, value.Value),
                              FormatFilesText(value.Rows, names));
        else
            otherFiles += value.Rows.size();
    }
    // With two values more than FormatShownValues, held by 3 files and 1 file, this adds "and 2
    // other values in 4 files". One extra value held by one file gives "and 1 other value in 1
    // file". With no extra value the line is left out.
    if (difference.Values.size() > FormatShownValues) {
        const std::size_t others = difference.Values.size() - FormatShownValues;
        const QString files = otherFiles == 1 ? tr("1 file") : tr("%1 files").arg(otherFiles);
        lines << QStringLiteral("  ") +
                     (others == 1 ? tr("and 1 other value in %1").arg(files)
                                  : tr("and %1 other values in %2").arg(others).arg(files));
    }
    return lines;
}

QString TCoreTexts::FormatWarning(const std::vector<FormatDifferenceRec>& differences,
                                  const std::vector<std::string>& names)
{
    // Picks the differences of one kind and keeps their order. Going through the list twice puts
    // the harmful ones first however the caller mixed them.
    const auto group = [&](bool harmful) {
        QStringList lines;
        for (const FormatDifferenceRec& difference : differences) {
            if (difference.Harmful == harmful)
                lines << FormatDifferenceLines(difference, names);
        }
        return lines;
    };
    const QStringList harmful = group(true);
    const QStringList harmless = group(false);
    QStringList text;
    // One harmful difference is enough for the warning form. The harmless heading then appears
    // only if it has lines to stand over, set off by a blank line.
    if (!harmful.isEmpty()) {
        text << tr("Warning!") << tr("These differences break playback:") << harmful;
        if (!harmless.isEmpty())
            text << QString() << tr("These differences are harmless:") << harmless;
    } else {
        // Also taken when `differences` is empty, which leaves the heading with nothing under it,
        // so the question makes sense only when there is at least one difference.
        text << tr("The files differ only where players do not mind:") << harmless;
    }
    text << QString() << tr("Continue?");
    return text.join(QLatin1Char('\n'));
}

// The texts are parts of a sentence without a subject, written to follow the file's name.
// refusal.Error is read for CannotCheck alone; the other problems need no system message.
QString TCoreTexts::OutputRefusal(const OutputRefusalRec& refusal)
{
    switch (refusal.Problem) {
    case OutputProblem::IsFolder:
        return tr("is a folder");
    case OutputProblem::NotRegularFile:
        return tr("is not a regular file and cannot be replaced");
    case OutputProblem::IsInput:
        return tr("is one of the files to merge");
    case OutputProblem::IsCueSheet:
        return tr("would be both the output and its CUE sheet");
    case OutputProblem::CannotCheck:
        return tr("cannot be looked up: %1").arg(FromStd(refusal.Error.message()));
    }
    return {};
}

// Chooses the text by failure.Code. The meaning of failure.Detail depends on that code: the reason
// after a colon, the path of a file that was kept, or the whole message for ConversionFailed. A
// new code must fit one of these uses or leave the detail out.
QString TCoreTexts::Failure(const MergeFailureRec& failure)
{
    const QString detail = FromStd(failure.Detail);
    // Says which of the two files being written a late failure concerns. It is used by the codes
    // from FolderReplaced to ChangedRemoved; the others name their subject in their own text or
    // leave it out.
    const QString what = failure.CueSheet ? tr("the CUE sheet") : tr("the merged output");
    QString text;
    switch (failure.Code) {
    case MergeFailure::None:
        break;
    case MergeFailure::NotRegularFile:
        text = tr("not a regular file");
        break;
    case MergeFailure::CannotOpen:
        text = tr("cannot open: %1").arg(detail);
        break;
    case MergeFailure::ChangedSinceAnalysed:
        text = tr("changed since it was analysed");
        break;
    case MergeFailure::NoAudioAnyMore:
        text = tr("changed since it was analysed; no MPEG audio found in it now");
        break;
    case MergeFailure::ReadFailed:
        text = tr("read failed: %1").arg(detail);
        break;
    case MergeFailure::WriteFailed:
        text = tr("write failed: %1").arg(detail);
        break;
    case MergeFailure::InputShrank:
        text = tr("input shrank");
        break;
    case MergeFailure::ChangedWhileCopied:
        text = tr("changed while it was copied");
        break;
    case MergeFailure::TagTooLarge:
        text = tr("cannot write the ID3v2 tag: it is too large");
        break;
    case MergeFailure::OutputRefused:
        // The refusal carries the actual reason and may be absent, in which case the text stays
        // empty.
        text = failure.Refusal ? OutputRefusal(*failure.Refusal) : QString();
        break;
    case MergeFailure::CannotCreateFolder:
        text = tr("cannot create folder: %1").arg(detail);
        break;
    case MergeFailure::CannotCreate:
        text = tr("cannot create: %1").arg(detail);
        break;
    case MergeFailure::CannotWriteCueSheet:
        text = tr("cannot write the CUE sheet: %1").arg(detail);
        break;
    case MergeFailure::CannotReplaceCueSheet:
        text = tr("cannot replace the CUE sheet: %1").arg(detail);
        break;
    case MergeFailure::CannotWriteID3v1:
        text = tr("cannot write the ID3v1 tag: %1").arg(detail);
        break;
    case MergeFailure::ID3v2DoesNotFit:
        text = tr("cannot write the ID3v2 tag: it does not fit");
        break;
    case MergeFailure::CannotWriteID3v2:
        text = tr("cannot write the ID3v2 tag: %1").arg(detail);
        break;
    case MergeFailure::FolderReplaced:
        text = tr("its folder was moved or replaced while merging; %1 was removed").arg(what);
        break;
    case MergeFailure::CannotPutInPlace:
        text = tr("cannot put %1 in place: %2").arg(what, detail);
        break;
    case MergeFailure::AppearedKept:
        // Here the detail is a path, not a message, so it is shown with the platform's own
        // separators.
        text = tr("appeared while merging; %1 is kept as %2")
                   .arg(what, QDir::toNativeSeparators(detail));
        break;
    case MergeFailure::AppearedRemoved:
        text = tr("appeared while merging; %1 was removed").arg(what);
        break;
    case MergeFailure::ChangedKept:
        text = tr("changed while merging; %1 is kept as %2")
                   .arg(what, QDir::toNativeSeparators(detail));
        break;
    case MergeFailure::ChangedRemoved:
        text = tr("changed while merging; %1 was removed").arg(what);
        break;
    case MergeFailure::ConversionFailed: // the codec libraries' own words
        text = detail;
        break;
    case MergeFailure::OutOfMemory:
        text = tr("out of memory");
        break;
    }
    // Appended after the switch so that it can follow the text of any code, for example "out of
    // memory (no CUE sheet written)".
    if (failure.NoCueSheetWritten)
        text += tr(" (no CUE sheet written)");
    return text;
}

// Gives one of two sentences, depending on whether the picture's head or its image data was too
// large. The file name is shown with the platform's separators in both.
QString TCoreTexts::LeftOutPicture(const LeftOutPictureNote& note)
{
    const LeftOutPictureInfo& picture = note.Picture;
    const QString file = QDir::toNativeSeparators(FromStd(note.FileName));
    const auto number = static_cast<qulonglong>(picture.Number);
    // This case returns before the MIME type is used: that text is part of what was too large, so
    // the sentence goes without it. The shift by 10 turns bytes into whole KiB, so 65536 would
    // show as 64.
    if (picture.Reason == LeftOutReason::HeadTooLarge)
        return tr("%1: picture %2 is left out: its MIME type and description take more than %3 KiB")
            .arg(file, QString::number(number), QString::number(MaxPictureHeadBytes >> 10));
    QString kind = PictureTypeName(picture.PictureType);
    // The MIME type is held as Latin-1 bytes and has to become UTF-8 before FromStd reads it. When
    // it is empty, the picture type stands alone without a trailing comma.
    if (!picture.MimeType.empty())
        kind += QStringLiteral(", ") + FromStd(Latin1ToUtf8(picture.MimeType));
    // The limit is shifted by 20 to give whole MiB, so 16777216 would show as 16, while the
    // picture's own size is given in exact bytes.
    return tr("%1: picture %2 (%3) is left out: its image data is larger than %4 MiB (%5 bytes)")
        .arg(file, QString::number(number), kind, QString::number(MaxCarriedPictureBytes >> 20),
             QString::number(picture.StoredBytes));
}

// The two empty cases are the ones with nothing to explain. A caller can therefore test the text
// for emptiness to see whether a seam needs a remark.
QString TCoreTexts::GaplessOutcomeText(GaplessOutcome outcome)
{
    switch (outcome) {
    case GaplessOutcome::NotAsked:
    case GaplessOutcome::Applied:
        return {};
    case GaplessOutcome::HeaderNotRebuilt:
        return tr("the header frame is not rebuilt");
    case GaplessOutcome::DelayUnknown:
        return tr("no LAME tag on both sides");
    case GaplessOutcome::Converted:
        return tr("an input is converted");
    case GaplessOutcome::FormatsDiffer:
        return tr("the two sides differ in format");
    case GaplessOutcome::NotLayerIII:
        return tr("not Layer III");
    case GaplessOutcome::FramesNotCounted:
        return tr("the frames are not those the LAME tag counts");
    case GaplessOutcome::TooShort:
        return tr("an input is too short");
    case GaplessOutcome::NoRoom:
        return tr("no room for the next frame's main data");
    case GaplessOutcome::CodecFailed:
        return tr("decoding or encoding failed");
    case GaplessOutcome::Paused:
        return tr("a pause goes there");
    case GaplessOutcome::Stopped:
        return tr("stopped");
    }
    return {};
}

} // namespace varnholt
