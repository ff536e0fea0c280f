// The picture reader on arbitrary bytes: pictures read from memory and from a file agree, every
// picture is a valid ID3v2.3 frame body whose parts say what the picture's fields say, the cover
// and its size read from the image's header alone are those of the pictures read whole, and the
// pictures written by the ID3v2 writer read back the same. Image sizes are never 0.

#include "FuzzSupport.h"

#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"

#include <algorithm>
#include <fstream>
#include <vector>

using namespace varnholt;
using fuzz::Require;

namespace {

bool SamePictures(const std::vector<PictureInfo>& a, const std::vector<PictureInfo>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PictureInfo& x, const PictureInfo& y) {
                          return x.Head == y.Head && x.BodyCopy() == y.BodyCopy() &&
                                 x.MimeType == y.MimeType && x.PictureType == y.PictureType;
                      });
}

void CheckSize(Bytes image)
{
    if (const auto size = ImageSize(image))
        Require(size->Width > 0 && size->Height > 0, "image size 0");
}

// The body: encoding 0 or 1, MIME type, zero byte, picture type, description with terminator
// (the end of the head), then the data.
void CheckBody(const PictureInfo& picture)
{
    const std::vector<std::uint8_t> body = picture.BodyCopy();
    const std::size_t dataOffset = picture.Head.size();
    const std::size_t mime = picture.MimeType.size();
    Require(body.size() >= mime + 3 + 1, "body too short");
    Require(body[0] <= 1, "encoding not valid in ID3v2.3");
    Require(std::equal(picture.MimeType.begin(), picture.MimeType.end(), body.begin() + 1,
                       [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }),
            "MIME type");
    Require(body[1 + mime] == 0 && body[2 + mime] == picture.PictureType, "picture type");
    const std::size_t terminator = body[0] == 1 ? 2 : 1;
    Require(dataOffset >= 3 + mime + terminator && dataOffset <= body.size(), "data offset");
    for (std::size_t i = 1; i <= terminator; ++i)
        Require(body[dataOffset - i] == 0, "description terminator");
}

void WriteAll(const std::string& path, Bytes bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    Require(!out.fail(), "cannot write the file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::TMemoryFile file;
    const Bytes input(data, size);

    const std::vector<PictureInfo> pictures = DecodePictures(input);
    file.Write(input);
    std::vector<PictureInfo> fromFile;
    Require(LoadPicturesFromFile(file.Path(), fromFile), "file read failed");
    Require(SamePictures(pictures, fromFile), "file and block reads differ");

    CheckSize(input);
    for (const PictureInfo& picture : pictures) {
        CheckBody(picture);
        CheckSize(picture.Data());
    }
    const PictureInfo* cover = FindCover(pictures);
    Require(cover == nullptr ||
                (cover >= pictures.data() && cover < pictures.data() + pictures.size()),
            "cover not in the list");
    const CoverSizeInfo coverSize = LoadCoverSize(file.Path());
    Require(coverSize.Found == (cover != nullptr), "cover found differently from its header");
    if (cover != nullptr) {
        const auto whole = ImageSize(cover->Data());
        Require(whole.has_value() == coverSize.Size.has_value() &&
                    (!whole || (whole->Width == coverSize.Size->Width &&
                                whole->Height == coverSize.Size->Height)),
                "cover size differs when read from the image's header");
    }
    if (pictures.empty())
        return 0;

    // Written by the ID3v2 writer in front of some audio and read back.
    const std::string path = fuzz::ScratchFolder() + "/pictures.mp3";
    const std::uint8_t audio[] = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteAll(path, audio);
    TID3v2 tag;
    tag.SetPictures(pictures);
    Require(tag.SaveToFile(path), "save failed");
    std::vector<PictureInfo> again;
    Require(LoadPicturesFromFile(path, again), "read back failed");
    Require(SamePictures(pictures, again), "written pictures read back differently");
    return 0;
}
