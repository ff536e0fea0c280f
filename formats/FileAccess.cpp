#include "formats/FileAccess.h"

#include <filesystem>
#include <system_error>

namespace varnholt {

bool IsRegularFile(const std::string& fileName)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(fileName, ec) && !ec;
}

bool OpenForReading(std::ifstream& in, const std::string& fileName)
{
    // The type is checked before the open: opening a FIFO for reading would wait for a writer.
    if (!IsRegularFile(fileName))
        return false;
    in.open(fileName, std::ios::binary);
    return in.is_open() && !in.fail();
}

} // namespace varnholt
