// Runs a libFuzzer entry point without libFuzzer: every seed file given (or found in a given folder),
// then mutations of them from a fixed random seed. NAVETH_FUZZ_RUNS sets the number of mutations.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Serves as the whole program around one fuzz entry point: main collects the inputs as strings in
// memory, and run hands each to the entry point as raw bytes. A broken rule is expected to end the
// process from inside that call, so reaching the final return means each input passed. Seeds run
// unchanged first and then only serve as starting points, because every mutation edits a fresh
// copy.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const std::string &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::directory_iterator(path))
                seeds.push_back(readFile(entry.path()));
        } else {
            seeds.push_back(readFile(path));
        }
    }
    // The mutation loop takes a remainder by seeds.size(), so the list must hold at least one
    // entry.
    if (seeds.empty()) seeds.emplace_back("{}");
    for (const std::string &seed : seeds)
        run(seed);

    const char *env = std::getenv("NAVETH_FUZZ_RUNS");
    // Text that is not a number reads as 0, which runs the seeds alone.
    const long runs = env ? std::strtol(env, nullptr, 10) : 20000;
    std::mt19937 random(20261215);
    static const char tokens[] = "{}[]\":,.-+eE0123456789 \r\n\t\\nulltruefalse\xff\xc3\xa9";
    for (long n = 0; n < runs; ++n) {
        std::string input = seeds[random() % seeds.size()];
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // This may equal the size, so inserts can append. The replace and drop cases clamp it
            // to the last byte.
            const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            switch (random() % 4) {
            case 0: // replace a byte
                if (!input.empty()) input[std::min(at, input.size() - 1)] = char(random() % 256);
                break;
            case 1: // insert a token character
                // The subtraction leaves out the literal's closing NUL.
                input.insert(input.begin() + std::ptrdiff_t(at), tokens[random() % (sizeof(tokens) - 1)]);
                break;
            case 2: // drop a run
                if (!input.empty()) input.erase(std::min(at, input.size() - 1), 1 + random() % 4);
                break;
            default: // repeat a slice
                if (!input.empty()) {
                    const std::size_t from = random() % input.size();
                    input.insert(at, input.substr(from, 1 + random() % 16));
                }
            }
        }
        run(input);
    }
    return 0;
}
