// Runs a fuzz target, without libFuzzer, over every file of one folder.

#include <vector>

#include "fuzz/fuzz.h"
#include "support/scratch.h"

int main(int argc, char** argv) {
    require(argc == 2, "the only argument is the corpus folder");
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::fprintf(stderr, "%s\n", entry.path().filename().string().c_str());
        // A block of the exact size, so that AddressSanitizer sees a read beyond the input.
        const std::string content = readFile(entry.path());
        const std::vector<std::uint8_t> input(content.begin(), content.end());
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++inputs;
    }
    require(inputs > 0, "the corpus is not empty");
    return 0;
}
