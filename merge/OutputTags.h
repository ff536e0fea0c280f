#pragma once
// The output's tags as a request asks for them: the stored values of the tag editor or the
// first input's tags, and the ID3v2 tag's pictures.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "merge/MergeRequest.h"

#include <string>
#include <vector>

namespace varnholt {

// The values of a tag as the tag editor stores them; the cleared values (genre -1) when the
// tag does not exist.
ID3v1Values StoredValuesOf(const TID3v1& tag);
ID3v2Values StoredValuesOf(const TID3v2& tag);
// The fields of a tag as such values, whether or not the tag exists.
ID3v1Values FieldValuesOf(const TID3v1& tag);
ID3v2Values FieldValuesOf(const TID3v2& tag);

// Fills `out` from the first input's ID3v1 tag (when `fromFirstFile`; empty texts, track 0 and
// genre 0 when it has none) or from the stored values.
void FillOutputID3v1(TID3v1& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v1Values& stored);
// The same for the ID3v2 tag.
void FillOutputID3v2(TID3v2& out, bool fromFirstFile, const std::string& firstFileName,
                     const ID3v2Values& stored);

// A picture of an input's tag that the output does not carry.
struct LeftOutPictureNote {
    std::string FileName;
    LeftOutPictureInfo Picture;
};

// The warning for a picture of `fileName`'s tag that is not carried: "FILE: picture 2 (front
// cover, image/jpeg) is left out: its image data is larger than 16 MiB (N bytes)", or for fields
// beyond their limit "... is left out: its MIME type and description take more than 64 KiB".
std::string LeftOutPictureWarning(const std::string& fileName, const LeftOutPictureInfo& picture);

// Both tags of the output, filled on every run whether or not they are written. When the ID3v2
// tag is written it carries the request's FrontCover when set, else with FirstID3v2 the first
// input's attached pictures unchanged (none when they cannot be read; those too large to carry
// are left out, each noted in `leftOut`), else no picture.
void FillOutputTags(const MergeRequestRec& request, TID3v1& id3v1, TID3v2& id3v2,
                    std::vector<LeftOutPictureNote>& leftOut);

} // namespace varnholt
