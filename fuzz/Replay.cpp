// Runs one harness over saved inputs without libFuzzer: every file named on the command line, and
// every file inside each folder named there (in name order), goes once through the harness's
// checks. A failed check aborts, as under the fuzzer; the input being run is printed first so the
// log names it. Built with any compiler, so the corpus stays a regression test.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path argument(argv[i]);
        if (!fs::is_directory(argument)) {
            inputs.push_back(argument);
            continue;
        }
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(argument))
            if (entry.is_regular_file())
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const auto& path : inputs) {
        if (!fs::is_regular_file(path)) {
            std::fprintf(stderr, "not a file: %s\n", path.c_str());
            return 1;
        }
        std::printf("replaying %s\n", path.c_str());
        std::fflush(stdout);
        const std::vector<std::uint8_t> bytes = ReadWhole(path);
        // A buffer of exactly the input's size, as libFuzzer hands it, so reads past its end show
        // under AddressSanitizer.
        const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.get());
        LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
