// Runs a fuzz target over files given on the command line, without libFuzzer: the
// regression files under tests/fuzz run this way in every ordinary test build.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                    paths.push_back(entry.path());
        } else if (std::filesystem::exists(argv[i])) {
            paths.emplace_back(argv[i]);
        }
        for (const auto& path : paths) {
            std::ifstream file(path, std::ios::binary);
            const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)),
                                                 std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(data.data(), data.size());
            ++files;
        }
    }
    std::printf("%d files ran without a fault\n", files);
    return files > 0 ? 0 : 1;
}
