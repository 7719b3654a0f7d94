// Runs every fuzz target over its corpus (CORPUS_ROOT/<target>/*), so that
// the corpora are exercised by every test run, without libFuzzer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
        return 2;
    }
    struct Target {
        const char *name;
        int (*run)(const uint8_t *, size_t);
    } const targets[] = {
#ifdef ZMR_REPLAY_SERVICE
        // These link the library's internals, so they replay in a program of their own.
        {"service_reply", zmr::fuzz::service_reply},
        {"enumsrv_request", zmr::fuzz::enumsrv_request},
#elif defined(ZMR_REPLAY_TOOL)
        // The tool's readers are not in the library.
        {"backup_files", zmr::fuzz::backup_files},
#else
        {"input_parse", zmr::fuzz::input_parse},
        {"xml_to_area", zmr::fuzz::xml_to_area},
        {"area_to_xml", zmr::fuzz::area_to_xml},
        {"roundtrip", zmr::fuzz::roundtrip},
        {"document_diff", zmr::fuzz::document_diff},
        {"device_replies", zmr::fuzz::device_replies},
#endif
    };
    namespace fs = std::filesystem;
    int failures = 0;
    for (const Target &t : targets) {
        const fs::path dir = fs::path(argv[1]) / t.name;
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(dir, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
        if (ec || files.empty()) {
            std::fprintf(stderr, "%s: no corpus in %s\n", t.name, dir.string().c_str());
            ++failures;
            continue;
        }
        for (const fs::path &file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            t.run(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        }
        std::printf("%s: %zu inputs\n", t.name, files.size());
    }
    return failures == 0 ? 0 : 1;
}
