#include "merge/SplitPlan.h"

#include "formats/AsciiCase.h"
#include "formats/ByteSource.h"
#include "formats/ID3v2Chapters.h"
#include "formats/ID3v2Frames.h"
#include "formats/ID3v2Text.h"
#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"
#include "formats/MPEGaudio.h"
#include "formats/VBRFrame.h"
#include "merge/CUEsheet.h"
#include "merge/FileInfo.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace varnholt {

namespace {

namespace fs = std::filesystem;

// One audio frame of the source.
struct FrameRec {
    std::int64_t Offset = 0;
    std::uint16_t Length = 0;
    std::uint16_t MainDataBegin = 0; // Layer III: bytes of earlier frames its main data starts in
    std::uint16_t MainDataBytes = 0; // Layer III: bytes behind header, CRC and side information
};

// The source's audio frames as one walk finds them.
struct SourceFramesRec {
    std::vector<FrameRec> Frames;
    std::int64_t End = 0; // behind the last whole frame
    std::int64_t SamplesPerFrame = 0;
    std::int64_t SampleRate = 0;

    std::int64_t Count() const { return static_cast<std::int64_t>(Frames.size()); }
    // Where frame `index` starts; the end behind the last one for Count().
    std::int64_t OffsetOf(std::int64_t index) const
    {
        return index < Count() ? Frames[static_cast<std::size_t>(index)].Offset : End;
    }
    double SecondsOf(std::int64_t frames) const
    {
        return static_cast<double>(frames * SamplesPerFrame) / static_cast<double>(SampleRate);
    }
    // The frame boundary nearest `seconds`.
    std::int64_t FrameAt(double seconds) const
    {
        return std::llround(seconds * static_cast<double>(SampleRate) /
                            static_cast<double>(SamplesPerFrame));
    }
};

// A header frame's bytes are at most one frame: the longest frame and its neighbour's header.
constexpr std::size_t LongestFrame = 2881 + 4;
// Header, CRC and the longest side information.
constexpr std::size_t SideInfoBlock = 4 + 2 + 32;

std::int64_t SamplesPerFrameOf(const FrameHeaderRec& header)
{
    if (header.LayerIndex == 3)
        return 384;
    if (header.LayerIndex == 1 && header.VersionIndex != 3)
        return 576;
    return 1152;
}

// The frame length when a frame header of the stream of `first` starts at `at`; 0 otherwise.
std::size_t StreamFrameAt(TByteSource& file, std::int64_t at, std::int64_t end,
                          const std::array<std::uint8_t, 4>& first)
{
    std::array<std::uint8_t, 4> bytes{};
    if (at + 4 > end || file.ReadAt(at, bytes) < bytes.size() || !IsFrameHeader(bytes) ||
        !SameStream(bytes, first))
        return 0;
    FrameHeaderRec header;
    DecodeHeader(bytes, header);
    return GetFrameLength(header);
}

// Walks the frames from `start` to `end`, one frame length after the other; past junk to the
// next header that another one follows (or whose frame ends at `end`). A last frame cut by `end`
// does not count.
SourceFramesRec WalkSource(TByteSource& file, std::int64_t start, std::int64_t end,
                           const std::array<std::uint8_t, 4>& first)
{
    SourceFramesRec source;
    FrameHeaderRec header;
    DecodeHeader(first, header);
    source.SamplesPerFrame = SamplesPerFrameOf(header);
    source.SampleRate = GetSampleRate(header);
    const bool layer3 = header.LayerIndex == 1;
    std::array<std::uint8_t, SideInfoBlock> block{};
    std::int64_t at = start;
    source.End = start;
    while (at + 4 <= end) {
        const std::size_t length = StreamFrameAt(file, at, end, first);
        if (length > 0 && at + static_cast<std::int64_t>(length) <= end) {
            FrameRec frame;
            frame.Offset = at;
            frame.Length = static_cast<std::uint16_t>(length);
            if (layer3) {
                const std::size_t got = file.ReadAt(at, block);
                if (const std::optional<SideInfoRec> side = ReadSideInfo(Bytes(block).first(got))) {
                    frame.MainDataBegin = side->MainDataBegin;
                    const std::size_t behind =
                        4 + (((block[1] & 1) == 0) ? 2 : 0) + SideInfoLength(HeaderAt(block, 0));
                    frame.MainDataBytes =
                        static_cast<std::uint16_t>(length > behind ? length - behind : 0);
                }
            }
            source.Frames.push_back(frame);
            at += static_cast<std::int64_t>(length);
            source.End = at;
            continue;
        }
        if (length > 0)
            break; // a last frame cut by the end
        // Lost sync: on to the next header that another follows.
        ++at;
        while (at + 4 <= end) {
            const std::size_t next = StreamFrameAt(file, at, end, first);
            const std::int64_t behind = at + static_cast<std::int64_t>(next);
            if (next > 0 && (behind == end || StreamFrameAt(file, behind, end, first) > 0))
                break;
            ++at;
        }
    }
    return source;
}

// The lead-in of a piece whose first frame is `first` (see SplitPieceRec): none when its main
// data starts in its own frame (or it is the source's first frame).
struct LeadInRec {
    std::int64_t KeptFrames = 0;
    std::vector<std::uint8_t> Carrier;
};

// A silent frame of the stream of `header` (a Layer III frame header) whose main data area ends
// with `reservoir`: the smallest bit rate that holds it, no padding, side information all zero
// (no main data read, MainDataBegin 0), the CRC of a protected frame to match. Empty when no bit
// rate holds it.
std::vector<std::uint8_t> CarrierFrame(std::array<std::uint8_t, 4> header, Bytes reservoir)
{
    header[2] = static_cast<std::uint8_t>(header[2] & 0x0Du); // no bit rate, no padding
    for (std::uint8_t index = 1; index < 15; ++index) {
        header[2] = static_cast<std::uint8_t>((header[2] & 0x0Fu) | (unsigned{index} << 4));
        FrameHeaderRec decoded;
        DecodeHeader(header, decoded);
        const std::size_t length = GetFrameLength(decoded);
        const std::size_t behind = 4 + (decoded.HasCRC ? 2 : 0) + SideInfoLength(header);
        if (length < behind + reservoir.size())
            continue;
        std::vector<std::uint8_t> frame(length);
        std::copy(header.begin(), header.end(), frame.begin());
        std::copy(reservoir.begin(), reservoir.end(),
                  frame.end() - static_cast<std::ptrdiff_t>(reservoir.size()));
        MendToSilence(frame, 0);
        return frame;
    }
    return {};
}

LeadInRec LeadInFor(const SourceFramesRec& source, TByteSource& file, std::int64_t first)
{
    LeadInRec leadIn;
    if (first == 0 || source.Frames[static_cast<std::size_t>(first)].MainDataBegin == 0)
        return leadIn;
    leadIn.KeptFrames = 1;
    const std::int64_t kept = first - 1;
    std::array<std::uint8_t, 4> header{};
    file.ReadAt(source.Frames[static_cast<std::size_t>(kept)].Offset, header);
    // The main-data bytes of the frames before the kept one, as far back as any frame can
    // reach: the kept frame, the first one and those behind reach no further.
    const std::size_t most = MaxMainDataBegin(header);
    std::vector<std::uint8_t> reservoir;
    for (std::int64_t j = kept - 1; j >= 0 && reservoir.size() < most; --j) {
        const FrameRec& frame = source.Frames[static_cast<std::size_t>(j)];
        const std::size_t take =
            std::min<std::size_t>(frame.MainDataBytes, most - reservoir.size());
        std::vector<std::uint8_t> bytes(take);
        const std::int64_t end = source.OffsetOf(j) + frame.Length;
        bytes.resize(file.ReadAt(end - static_cast<std::int64_t>(take), bytes));
        reservoir.insert(reservoir.begin(), bytes.begin(), bytes.end());
    }
    if (!reservoir.empty())
        leadIn.Carrier = CarrierFrame(header, reservoir);
    return leadIn;
}

std::string TimeText(double seconds)
{
    return FormatPlayTime(static_cast<long double>(seconds));
}

// The base name of a path written with '/' or '\'.
std::string_view BaseName(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The ID3v2.3 tag of a piece: the source's texts with the piece's title and track "n/N", and
// the source's pictures.
TagPiecesRec PieceTag(const TID3v2& source, const std::vector<PictureInfo>& pictures,
                      const std::string& title, std::size_t number, std::size_t count)
{
    TagInfo tag; // no old tag: padded as a new one
    tag.FrameTexts[SlotTitle] = TextFrameContent(title);
    tag.FrameTexts[SlotArtist] = TextFrameContent(source.Artist());
    tag.FrameTexts[SlotAlbum] = TextFrameContent(source.Album());
    tag.FrameTexts[SlotTrack] =
        TextFrameContent(std::to_string(number) + "/" + std::to_string(count));
    tag.FrameTexts[SlotYear] = TextFrameContent(source.Year());
    tag.FrameTexts[SlotGenre] = TextFrameContent(source.Genre());
    if (!source.Comment().empty())
        tag.FrameTexts[SlotComment] = CommentFrameContent(source.Comment());
    tag.FrameTexts[SlotComposer] = TextFrameContent(source.Composer());
    tag.FrameTexts[SlotEncodedBy] = TextFrameContent(source.EncodedBy());
    tag.FrameTexts[SlotCopyright] = TextFrameContent(source.Copyright());
    tag.FrameTexts[SlotLanguage] = TextFrameContent(source.Language());
    if (!source.Link().empty())
        tag.FrameTexts[SlotLink] = LinkFrameContent(source.Link());
    tag.Pictures = pictures;
    return BuildTagPieces(tag);
}

// A cut: the first frame of a piece and the piece's title (empty: the fallback).
struct CutRec {
    std::int64_t Frame = 0;
    std::string Title;
};

SplitPlan Refused(std::string why)
{
    SplitPlan plan;
    plan.Error = std::move(why);
    return plan;
}

// The cuts at the starts of titled parts (chapters, CUE tracks) given in seconds; the first part
// starts the first piece, wherever it starts.
std::string CutsAtStarts(const SourceFramesRec& source,
                         const std::vector<std::pair<double, std::string>>& starts,
                         std::vector<CutRec>& cuts, const char* what)
{
    const double duration = source.SecondsOf(source.Count());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto& [seconds, title] = starts[i];
        if (source.FrameAt(seconds) > source.Count())
            return std::string(what) + " " + std::to_string(i + 1) + " starts at " +
                   TimeText(seconds) + ", beyond the end of the audio (" + TimeText(duration) + ")";
        cuts.push_back({i == 0 ? 0 : source.FrameAt(seconds), title});
    }
    return {};
}

// The cuts of the request (the first at frame 0), or why there are none.
std::string PlanCuts(const SplitRequestRec& request, const SourceFramesRec& source,
                     std::vector<CutRec>& cuts)
{
    const double duration = source.SecondsOf(source.Count());
    switch (request.Way) {
    case SplitWay::Chapters: {
        std::vector<ChapterInfo> chapters;
        if (!LoadChaptersFromFile(request.SourceName, chapters))
            return "cannot be read";
        if (chapters.empty())
            return "has no chapters in its ID3v2 tag";
        std::vector<std::pair<double, std::string>> starts;
        starts.reserve(chapters.size());
        for (const ChapterInfo& chapter : chapters)
            starts.emplace_back(chapter.StartMs / 1000.0, chapter.Title);
        return CutsAtStarts(source, starts, cuts, "chapter");
    }
    case SplitWay::CueSheet: {
        const CueSheetReadRec sheet = LoadCueSheet(request.CueSheetName);
        if (!sheet.Ok())
            return "CUE sheet " + request.CueSheetName + ": " + sheet.Error;
        const std::string_view sheetFile = BaseName(sheet.FileName);
        const std::string sourceFile = fs::path(request.SourceName).filename().string();
        if (!EqualAsciiNoCase(sheetFile, sourceFile))
            return "CUE sheet " + request.CueSheetName + " is the sheet of \"" +
                   std::string(sheetFile) + "\", not of " + sourceFile;
        std::vector<std::pair<double, std::string>> starts;
        starts.reserve(sheet.Tracks.size());
        for (const CueTrackRec& track : sheet.Tracks)
            starts.emplace_back(static_cast<double>(track.StartFrames) / 75.0, track.Title);
        return CutsAtStarts(source, starts, cuts, "track");
    }
    case SplitWay::At:
        cuts.push_back({0, {}});
        for (const double seconds : request.Times) {
            if (source.FrameAt(seconds) > source.Count())
                return "the cut at " + TimeText(seconds) + " lies beyond the end of the audio (" +
                       TimeText(duration) + ")";
            cuts.push_back({source.FrameAt(seconds), {}});
        }
        return {};
    case SplitWay::Every: {
        if (!(request.Every > 0))
            return "the duration of a piece must be more than 0";
        cuts.push_back({0, {}});
        for (double at = request.Every; at < duration; at += request.Every) {
            const std::int64_t frame = source.FrameAt(at);
            if (frame > cuts.back().Frame && frame < source.Count())
                cuts.push_back({frame, {}});
            if (cuts.size() > MaxSplitPieces)
                break;
        }
        return {};
    }
    case SplitWay::MaxSize:
        break; // planned with the tags' lengths, see PlanBySize
    }
    return {};
}

} // namespace

std::optional<double> ParseSplitTime(std::string_view text)
{
    // Up to three fields separated by ':', the last with an optional fraction.
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = text.find(':', from);
        fields.push_back(text.substr(from, colon - from));
        if (colon == std::string_view::npos)
            break;
        from = colon + 1;
    }
    if (fields.size() > 3)
        return std::nullopt;
    double seconds = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view field = fields[i];
        const bool last = i + 1 == fields.size();
        if (field.empty() || field.front() == '+' || field.front() == '-' ||
            (!last && field.find('.') != std::string_view::npos))
            return std::nullopt;
        double value = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value,
                                               std::chars_format::fixed);
        if (ec != std::errc{} || end != field.data() + field.size() || !std::isfinite(value))
            return std::nullopt;
        // Minutes and seconds behind a colon stay below 60.
        if (i > 0 && value >= 60)
            return std::nullopt;
        seconds = seconds * 60 + value;
    }
    return seconds;
}

std::optional<std::int64_t> ParseSplitSize(std::string_view text)
{
    std::int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k':
        case 'K':
            unit = std::int64_t{1} << 10;
            break;
        case 'M':
            unit = std::int64_t{1} << 20;
            break;
        case 'G':
            unit = std::int64_t{1} << 30;
            break;
        default:
            break;
        }
        if (unit > 1)
            text.remove_suffix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value <= 0 ||
        value > (std::int64_t{1} << 50) / unit)
        return std::nullopt;
    return value * unit;
}

std::string SafeNameField(std::string_view text)
{
    constexpr std::size_t MaxFieldBytes = 200;
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += (c == '/' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    if (out.size() > MaxFieldBytes) {
        std::size_t cut = MaxFieldBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character's UTF-8 bytes
        out.resize(cut);
    }
    if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; }))
        out.insert(out.begin(), '_');
    return out;
}

std::string PieceName(std::string_view pattern, std::size_t number, std::string_view title,
                      std::string_view name)
{
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::size_t close = pattern[i] == '{' ? pattern.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += pattern[i++];
            continue;
        }
        const std::string_view field = pattern.substr(i + 1, close - i - 1);
        std::string numberText = std::to_string(number);
        if (field == "title") {
            out += SafeNameField(title);
        } else if (field == "name") {
            out += SafeNameField(name);
        } else if (field == "n") {
            out += numberText;
        } else if (field.size() >= 4 && field.substr(0, 3) == "n:0" &&
                   std::all_of(field.begin() + 3, field.end(),
                               [](char c) { return c >= '0' && c <= '9'; }) &&
                   field.size() <= 5) {
            const auto width = static_cast<std::size_t>(std::stoi(std::string(field.substr(3))));
            if (numberText.size() < width)
                numberText.insert(0, width - numberText.size(), '0');
            out += numberText;
        } else {
            out += pattern.substr(i, close - i + 1);
        }
        i = close + 1;
    }
    return out;
}

SplitPlan PlanSplit(const SplitRequestRec& request)
{
    TFileSource file;
    errno = 0;
    if (!file.Open(request.SourceName)) {
        const int error = errno;
        return Refused(error != 0 && error != EISDIR
                           ? "cannot be read: " + std::string(std::strerror(error))
                           : std::string("is no regular file"));
    }
    TMPEGaudio analysis;
    analysis.LoadFromFile(request.SourceName); // judged by Valid(): a short read finds no audio
    if (!analysis.Valid())
        return Refused("holds no MPEG audio");

    SplitPlan plan;
    // The header frame, when the first frame is one: its delay and padding are the source's.
    std::vector<std::uint8_t> first(LongestFrame);
    first.resize(file.ReadAt(analysis.AudioStart(), first));
    const HeaderFrameInfo headerFrame = ReadHeaderFrame(first);
    std::int64_t audioStart = analysis.AudioStart();
    if (headerFrame.Kind != HeaderFrameKind::None)
        audioStart += static_cast<std::int64_t>(headerFrame.Length);
    const std::array<std::uint8_t, 4> sourceHeader = analysis.FrameHeader().HeaderBytes;
    const SourceFramesRec source = WalkSource(file, audioStart, analysis.AudioEnd(), sourceHeader);
    if (source.Frames.empty() || source.SampleRate == 0)
        return Refused("holds no audio frames");
    file.ReadAt(source.Frames.front().Offset, plan.AudioHeader);

    const bool lameTag = headerFrame.HasLameTag && headerFrame.Rewritable &&
                         headerFrame.Kind != HeaderFrameKind::VBRI;
    if (lameTag) {
        plan.SourceHeaderFrame.assign(
            first.begin(), first.begin() + static_cast<std::ptrdiff_t>(headerFrame.Length));
        plan.HeaderFrameLength = static_cast<std::int64_t>(headerFrame.Length);
        plan.DelayKept = true;
    } else {
        plan.HeaderFrameLength = static_cast<std::int64_t>(NewHeaderFrameLength(plan.AudioHeader));
    }
    // Layers I and II get a header frame only when the source has one.
    plan.HeaderFrames = plan.HeaderFrameLength > 0 && (analysis.FrameHeader().LayerIndex == 1 ||
                                                       headerFrame.Kind != HeaderFrameKind::None);
    if (!plan.HeaderFrames)
        plan.HeaderFrameLength = 0;

    TID3v2 sourceTag;
    sourceTag.LoadFromFile(request.SourceName); // a tag that cannot be read counts as none
    std::vector<PictureInfo> pictures;
    LoadPicturesFromFile(request.SourceName, pictures);
    const std::string stem = fs::path(request.SourceName).stem().string();
    const std::string fallback = sourceTag.Title().empty() ? stem : sourceTag.Title();
    const auto titleOf = [&fallback](const std::string& title, std::size_t number) {
        return title.empty() ? fallback + " " + std::to_string(number) : title;
    };

    std::vector<CutRec> cuts;
    if (request.Way == SplitWay::MaxSize) {
        // Every piece's tag is at most as long as this one: the longest number and track.
        const TagPiecesRec longest = PieceTag(sourceTag, pictures, titleOf({}, MaxSplitPieces),
                                              MaxSplitPieces, MaxSplitPieces);
        const std::int64_t room =
            request.MaxSize - static_cast<std::int64_t>(longest.Length()) - plan.HeaderFrameLength;
        std::int64_t start = 0;
        while (start < source.Count()) {
            const LeadInRec leadIn = LeadInFor(source, file, start);
            const std::int64_t from = source.OffsetOf(start - leadIn.KeptFrames) -
                                      static_cast<std::int64_t>(leadIn.Carrier.size());
            std::int64_t end = start;
            while (end < source.Count() && source.OffsetOf(end + 1) - from <= room)
                ++end;
            if (end == start)
                return Refused("a piece of at most " + std::to_string(request.MaxSize) +
                               " bytes holds no frame: its tag and header frame take " +
                               std::to_string(request.MaxSize - room) + " bytes");
            cuts.push_back({start, {}});
            if (cuts.size() > MaxSplitPieces)
                break;
            start = end;
        }
    } else if (const std::string why = PlanCuts(request, source, cuts); !why.empty()) {
        return Refused(why);
    }
    if (cuts.size() > MaxSplitPieces)
        return Refused("would make more than " + std::to_string(MaxSplitPieces) + " pieces");

    const std::string pattern =
        !request.NamePattern.empty()
            ? request.NamePattern
            : (fs::path(request.SourceName).parent_path() / std::string(DefaultSplitPattern))
                  .string();
    const fs::path sourcePath = fs::absolute(request.SourceName).lexically_normal();
    std::map<std::string, std::size_t> names;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        SplitPieceRec piece;
        piece.Number = i + 1;
        piece.FirstFrame = cuts[i].Frame;
        piece.EndFrame = i + 1 < cuts.size() ? cuts[i + 1].Frame : source.Count();
        if (piece.EndFrame <= piece.FirstFrame)
            return Refused("piece " + std::to_string(piece.Number) + " would hold no audio: " +
                           (piece.FirstFrame >= source.Count()
                                ? "its cut lies at the end of the audio"
                                : "its cut is not behind the one before"));
        LeadInRec leadIn = LeadInFor(source, file, piece.FirstFrame);
        piece.KeptFrames = leadIn.KeptFrames;
        piece.CarrierFrame = std::move(leadIn.Carrier);
        piece.StartByte = source.OffsetOf(piece.FirstFrame - piece.KeptFrames);
        piece.EndByte = source.OffsetOf(piece.EndFrame);
        if (piece.FirstFrame == 0)
            piece.EncoderDelay = headerFrame.EncoderDelay;
        else if (piece.KeptFrames > 0)
            // A gapless decoder drops the delay and its own; what it drops is the lead-in.
            piece.EncoderDelay = static_cast<std::uint16_t>(std::max<std::int64_t>(
                0,
                (piece.KeptFrames + (piece.CarrierFrame.empty() ? 0 : 1)) * source.SamplesPerFrame -
                    DecoderDelay));
        if (piece.EndFrame == source.Count())
            piece.EncoderPadding = headerFrame.EncoderPadding;
        if (!plan.DelayKept) {
            piece.EncoderDelay = 0;
            piece.EncoderPadding = 0;
        }
        piece.StartSeconds = source.SecondsOf(piece.FirstFrame);
        piece.EndSeconds = source.SecondsOf(piece.EndFrame);
        piece.Title = titleOf(cuts[i].Title, piece.Number);
        piece.Tag = PieceTag(sourceTag, pictures, piece.Title, piece.Number, cuts.size());
        if (piece.Tag.Front.empty())
            return Refused("the tag of piece " + std::to_string(piece.Number) +
                           " is too large for an ID3v2 tag");
        piece.FileName = PieceName(pattern, piece.Number, piece.Title, stem);
        const std::string key = fs::absolute(piece.FileName).lexically_normal().string();
        if (key == sourcePath.string())
            return Refused("piece " + std::to_string(piece.Number) +
                           " would be named as the file "
                           "itself (" +
                           piece.FileName + ")");
        if (const auto [at, added] = names.emplace(key, piece.Number); !added)
            return Refused("pieces " + std::to_string(at->second) + " and " +
                           std::to_string(piece.Number) + " would both be named " + piece.FileName +
                           " (put {n} into the name pattern)");
        plan.TotalBytes += piece.EndByte - piece.StartByte;
        plan.Pieces.push_back(std::move(piece));
    }
    return plan;
}

} // namespace varnholt
