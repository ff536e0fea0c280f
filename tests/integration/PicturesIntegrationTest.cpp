// Attached pictures on real files: mutagen reads back the front cover and the carried pictures
// the ID3v2 writer put into MP3 files made by lame, covers made by ffmpeg are measured right, and
// the pictures of the real-world corpus read as mutagen reads them.

#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "tests/support/RealFiles.h"
#include "tests/support/TempDir.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace varnholt {
namespace {

namespace fs = std::filesystem;

bool ToolsMissing()
{
    static const bool missing =
        !test::ToolAvailable("lame") || !test::ToolAvailable("ffmpeg") || !test::MutagenAvailable();
    return missing;
}

// CRC-32 (the zlib one) of a block, to compare image data with what Python reads.
std::uint32_t Crc32(Bytes data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Prints the pictures of a file as mutagen reads them: type, MIME type, description, length
// and CRC-32 of the data, and the tag's version.
constexpr const char* ListPictures =
    "import sys, json, zlib, mutagen.id3 as m\n"
    "t = m.ID3(sys.argv[1])\n"
    "print(json.dumps({'v': t.version[1], 'pictures': [{'type': int(p.type), 'mime': p.mime,\n"
    "    'desc': p.desc, 'length': len(p.data), 'crc': zlib.crc32(p.data)}\n"
    "    for p in t.getall('APIC')]}))\n";

nlohmann::json PicturesByMutagen(const std::string& path)
{
    const auto listed = test::RunPython(ListPictures, test::ShellQuote(path));
    if (listed.ExitCode != 0)
        return {};
    return nlohmann::json::parse(listed.Output, nullptr, false);
}

class PicturesIntegrationTest : public test::TempDirTest {
protected:
    void SetUp() override
    {
        if (ToolsMissing())
            GTEST_SKIP() << "lame, ffmpeg or python3-mutagen is missing";
    }
};

// A JPEG and a PNG cover made by ffmpeg are measured, attached as front cover and read back by
// mutagen as the same bytes.
TEST_F(PicturesIntegrationTest, MutagenReadsTheFrontCoverBack)
{
    for (const std::string name : {"cover.jpg", "cover.png"}) {
        SCOPED_TRACE(name);
        const std::string image = File(name);
        ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=48x30 "
                                   "-frames:v 1 -y " +
                                   test::ShellQuote(image))
                      .ExitCode,
                  0);
        const CoverFileInfo cover = LoadCoverFile(image);
        ASSERT_EQ(cover.Result, CoverCheck::Accepted);
        EXPECT_EQ(cover.Size.Width, 48u);
        EXPECT_EQ(cover.Size.Height, 30u);

        const std::string path = File("out.mp3");
        ASSERT_TRUE(test::MakeMp3(path, "-b 128", test::ToneSpec{0.5, 44100, 2}));
        TID3v2 tag;
        tag.SetTitle("Song");
        tag.SetPictures({BuildFrontCover(cover.Data, ImageMimeType(cover.Kind))});
        ASSERT_TRUE(tag.SaveToFile(path));

        const nlohmann::json read = PicturesByMutagen(path);
        ASSERT_TRUE(read.is_object());
        EXPECT_EQ(read.value("v", 0), 3);
        ASSERT_EQ(read["pictures"].size(), 1u);
        const auto& picture = read["pictures"][0];
        EXPECT_EQ(picture.value("type", -1), 3);
        EXPECT_EQ(picture.value("mime", ""), ImageMimeType(cover.Kind));
        EXPECT_EQ(picture.value("desc", "x"), "");
        EXPECT_EQ(picture.value("length", 0u), cover.Data.size());
        EXPECT_EQ(picture.value("crc", 0u), Crc32(cover.Data));
    }
}

// Pictures mutagen wrote into version 2.3 and 2.4 tags (a 1 MiB one, a UTF-8 description in
// 2.4) are carried into the new tag of another file; mutagen reads the same pictures there.
TEST_F(PicturesIntegrationTest, CarriedPicturesReadBackByMutagen)
{
    for (const int version : {3, 4}) {
        SCOPED_TRACE(version);
        const std::string first = File("first.mp3");
        ASSERT_TRUE(test::MakeMp3(first, "-b 128", test::ToneSpec{0.5, 44100, 2}));
        const std::string frames =
            "r = random.Random(7)\n"
            "t.add(m.TIT2(encoding=3, text='Old'))\n"
            "t.add(m.APIC(encoding=3, mime='image/jpeg', type=3, desc='Cover \\u20ac',\n"
            "             data=bytes(r.getrandbits(8) for _ in range(1 << 20))))\n"
            "t.add(m.APIC(encoding=0, mime='image/png', type=4, desc='Back',\n"
            "             data=b'\\xff\\x00\\xff\\xe0' * 300))\n";
        ASSERT_TRUE(test::WriteTagWithMutagen(first, frames, version));
        std::vector<PictureInfo> pictures;
        ASSERT_TRUE(LoadPicturesFromFile(first, pictures));
        ASSERT_EQ(pictures.size(), 2u);

        const std::string out = File("out.mp3");
        ASSERT_TRUE(test::MakeMp3(out, "-b 128", test::ToneSpec{0.5, 44100, 2}));
        TID3v2 tag;
        tag.SetTitle("New");
        tag.SetPictures(pictures);
        ASSERT_TRUE(tag.SaveToFile(out));

        const nlohmann::json before = PicturesByMutagen(first);
        const nlohmann::json after = PicturesByMutagen(out);
        ASSERT_TRUE(after.is_object());
        EXPECT_EQ(after.value("v", 0), 3);
        EXPECT_EQ(before["pictures"], after["pictures"]);
        std::size_t large = 0;
        for (const auto& picture : after["pictures"])
            large += picture.value("length", 0u) == std::size_t{1} << 20 ? 1 : 0;
        EXPECT_EQ(large, 1u);
    }
}

// varnholt-cli merges two files made by lame: with --first-id3v2 mutagen reads the first input's
// pictures (a 1 MiB cover among them) back from the output as it wrote them; with --cover the
// one front cover is the image ffmpeg made, byte for byte.
TEST_F(PicturesIntegrationTest, MergedOutputCarriesTheCover)
{
    const std::string first = File("first.mp3");
    const std::string second = File("second.mp3");
    ASSERT_TRUE(test::MakeMp3(first, "-b 128", test::ToneSpec{1.0, 44100, 2}));
    ASSERT_TRUE(test::MakeMp3(second, "-b 128", test::ToneSpec{1.0, 44100, 2}));
    const std::string frames =
        "r = random.Random(11)\n"
        "t.add(m.TIT2(encoding=1, text='First'))\n"
        "t.add(m.APIC(encoding=0, mime='image/jpeg', type=3, desc='',\n"
        "             data=bytes(r.getrandbits(8) for _ in range(1 << 20))))\n"
        "t.add(m.APIC(encoding=1, mime='image/png', type=4, desc='R\u00fcckseite',\n"
        "             data=b'\\x89PNG' + b'\\xff\\x00' * 500))\n";
    ASSERT_TRUE(test::WriteTagWithMutagen(first, frames, 3));
    const std::string out = File("out.mp3");
    const std::string merge =
        std::string(VARNHOLT_CLI) + " merge -q --force --id3v2 -o " + test::ShellQuote(out) + " ";

    ASSERT_EQ(test::RunCommand(merge + "--first-id3v2 " + test::ShellQuote(first) + " " +
                               test::ShellQuote(second))
                  .ExitCode,
              0);
    const nlohmann::json carried = PicturesByMutagen(out);
    ASSERT_TRUE(carried.is_object());
    EXPECT_EQ(carried["pictures"], PicturesByMutagen(first)["pictures"]);
    ASSERT_EQ(carried["pictures"].size(), 2u);
    std::size_t large = 0;
    for (const auto& picture : carried["pictures"])
        large += picture.value("length", 0u) == std::size_t{1} << 20 ? 1 : 0;
    EXPECT_EQ(large, 1u);

    const std::string image = File("front.jpg");
    ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -f lavfi -i color=c=blue:s=40x40 "
                               "-frames:v 1 -y " +
                               test::ShellQuote(image))
                  .ExitCode,
              0);
    const test::ByteVector jpeg = test::ReadFileBytes(image);
    ASSERT_EQ(test::RunCommand(merge + "--first-id3v2 --cover " + test::ShellQuote(image) + " " +
                               test::ShellQuote(first) + " " + test::ShellQuote(second))
                  .ExitCode,
              0);
    const nlohmann::json covered = PicturesByMutagen(out);
    ASSERT_TRUE(covered.is_object());
    ASSERT_EQ(covered["pictures"].size(), 1u);
    const auto& cover = covered["pictures"][0];
    EXPECT_EQ(cover.value("type", -1), 3);
    EXPECT_EQ(cover.value("mime", ""), "image/jpeg");
    EXPECT_EQ(cover.value("length", 0u), jpeg.size());
    EXPECT_EQ(cover.value("crc", 0u), Crc32(jpeg));
}

// A first input whose tag header sets the extended-header flag without an extended header (some
// taggers do so): --first-id3v2 carries its pictures as it carries its title, byte for byte as
// mutagen reads them from the same tag without the flag.
TEST_F(PicturesIntegrationTest, ExtendedHeaderFlagWithoutHeaderKeepsPictures)
{
    const std::string plain = File("plain.mp3");
    const std::string second = File("second.mp3");
    ASSERT_TRUE(test::MakeMp3(plain, "-b 128", test::ToneSpec{0.5, 44100, 2}));
    ASSERT_TRUE(test::MakeMp3(second, "-b 128", test::ToneSpec{0.5, 44100, 2}));
    const std::string frames = "t.add(m.TIT2(encoding=0, text='Flagged'))\n"
                               "t.add(m.APIC(encoding=0, mime='image/jpeg', type=3, desc='Front',\n"
                               "             data=b'\\xff\\xd8\\xff' + bytes(range(256)) * 8))\n";
    ASSERT_TRUE(test::WriteTagWithMutagen(plain, frames, 3));
    test::ByteVector bytes = test::ReadFileBytes(plain);
    ASSERT_GT(bytes.size(), 10u);
    ASSERT_EQ(bytes[5] & 0x40, 0);
    bytes[5] = static_cast<std::uint8_t>(bytes[5] | 0x40);
    const std::string flagged = File("flagged.mp3");
    test::WriteFileBytes(flagged, bytes);

    const std::string out = File("out.mp3");
    ASSERT_EQ(test::RunCommand(std::string(VARNHOLT_CLI) +
                               " merge -q --force --id3v2 --first-id3v2 -o " +
                               test::ShellQuote(out) + " " + test::ShellQuote(flagged) + " " +
                               test::ShellQuote(second))
                  .ExitCode,
              0);
    const nlohmann::json carried = PicturesByMutagen(out);
    ASSERT_TRUE(carried.is_object());
    ASSERT_EQ(carried["pictures"].size(), 1u);
    EXPECT_EQ(carried["pictures"], PicturesByMutagen(plain)["pictures"]);
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadFromFile(out));
    EXPECT_EQ(tag.Title(), "Flagged");
}

// Every file of the real-world corpus: the pictures read here are the ones mutagen reads, in
// order, with the same type and image data (and MIME type, except for version 2.2 image formats,
// which mutagen names its own way); every JPEG and PNG among them has a readable size.
TEST(PicturesCorpusTest, PicturesAsMutagenReadsThem)
{
    if (!test::MutagenAvailable())
        GTEST_SKIP() << "python3-mutagen is missing";
    const char* variable = std::getenv("VARNHOLT_CORPUS_DIR");
    const fs::path corpus =
        variable != nullptr ? fs::path(variable) : fs::path(VARNHOLT_CORPUS_DIR).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(corpus, ec))
        GTEST_SKIP() << "no corpus at " << corpus;

    const std::string script =
        "import sys, os, json, zlib, mutagen.id3 as m\n"
        "out = {}\n"
        "for name in sorted(os.listdir(sys.argv[1])):\n"
        "    try:\n"
        "        t = m.ID3(os.path.join(sys.argv[1], name))\n"
        "    except Exception:\n"
        "        continue\n"
        "    out[name] = {'v': t.version[1], 'pictures': [[int(p.type), p.mime, len(p.data),\n"
        "        zlib.crc32(p.data)] for p in t.getall('APIC')]}\n"
        "print(json.dumps(out))\n";
    const auto listed = test::RunPython(script, test::ShellQuote(corpus.string()));
    ASSERT_EQ(listed.ExitCode, 0);
    const auto expected = nlohmann::json::parse(listed.Output, nullptr, false);
    ASSERT_TRUE(expected.is_object());

    std::size_t files = 0;
    std::size_t pictureCount = 0;
    std::size_t images = 0;
    for (const auto& [name, tag] : expected.items()) {
        SCOPED_TRACE(name);
        std::vector<PictureInfo> pictures;
        ASSERT_TRUE(LoadPicturesFromFile((corpus / name).string(), pictures));
        const auto& wanted = tag["pictures"];
        ASSERT_EQ(pictures.size(), wanted.size());
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(pictures[i].PictureType, wanted[i][0].get<int>());
            if (tag.value("v", 0) != 2) {
                EXPECT_EQ(pictures[i].MimeType, wanted[i][1].get<std::string>());
            }
            EXPECT_EQ(pictures[i].Data().size(), wanted[i][2].get<std::size_t>());
            EXPECT_EQ(Crc32(pictures[i].Data()), wanted[i][3].get<std::uint32_t>());
            // Every JPEG and PNG image found in the wild can be measured.
            if (!ImageMimeType(DetectImageKind(pictures[i].Data())).empty()) {
                EXPECT_TRUE(ImageSize(pictures[i].Data()).has_value());
                ++images;
            }
        }
        ++files;
        pictureCount += pictures.size();
    }
    EXPECT_GT(files, 0u);
    RecordProperty("Pictures", static_cast<int>(pictureCount));
    RecordProperty("MeasuredImages", static_cast<int>(images));
}

} // namespace
} // namespace varnholt
