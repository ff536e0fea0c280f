// Lyrics3 detection on arbitrary file contents (the input is the whole file).

#include "FuzzSupport.h"

#include "formats/Lyrics3.h"

#include <algorithm>

using namespace varnholt;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::TMemoryFile file;
    file.Write({data, size});

    TLyrics3 lyrics3;
    const bool read = lyrics3.LoadFromFile(file.Path());
    // The same from the file's last bytes in memory.
    TLyrics3 fromTail;
    const auto tailSize = std::min<std::size_t>(size, static_cast<std::size_t>(Lyrics3TailSize));
    Require(fromTail.LoadFromTail({data + size - tailSize, tailSize},
                                  static_cast<std::int64_t>(size)) == read &&
                fromTail.Exists() == lyrics3.Exists() && fromTail.Size() == lyrics3.Size() &&
                fromTail.Version() == lyrics3.Version(),
            "tail and file disagree");
    Require(lyrics3.Size() >= 0, "negative size");
    if (!lyrics3.Exists()) {
        Require(read && lyrics3.Version().empty() && lyrics3.Size() == 0, "no block, but values");
        return 0;
    }
    if (lyrics3.Version() == "1.0") {
        // Measured from its start marker, or 5100 when none lies within reach.
        Require(read, "a version 1.00 block is always read");
        Require(lyrics3.Size() >= 20 && lyrics3.Size() <= 11 + 5100 + 9, "version 1.00 size");
        Require(lyrics3.Size() <= static_cast<std::int64_t>(size) || lyrics3.Size() == 5100,
                "version 1.00 size beyond the file");
    } else {
        Require(lyrics3.Version() == "2.0", "version text");
        // A size field that is no number or does not fit makes no block; the size of a block
        // counts the bytes in front of its field, which the file must hold.
        Require(read, "a version 2.00 block is always read");
        Require(lyrics3.Size() >= 15 && lyrics3.Size() <= static_cast<std::int64_t>(size),
                "version 2.00 size");
    }
    return 0;
}
