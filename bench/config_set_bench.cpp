// zmrConfigSet on a simulated device, the library half of `zmr config set`:
// the document the device holds, converted and downloaded again. Runs in a
// fresh simulation folder of its own (bench/config_set.sh times the whole
// command).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zmrlib.h"

namespace {

std::string g_folder;
std::string g_document;
zmrConfigHandle g_handle = -1;

bool prepare() {
    char folder[] = "/tmp/zmr-config-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    g_folder = folder;
    if (setenv("ZMR_SIM_HOME", folder, 1) != 0) return false;
    zmrInitializeLibrary();
    if (zmrConfigOpen(0, zmrCONFIG_READ_WRITE, "", &g_handle) != zmrOK) return false;
    std::vector<char> xml(65536);
    if (zmrConfigGet(g_handle, xml.data(), uint32_t(xml.size())) != zmrOK) return false;
    g_document = xml.data();
    return zmrConfigSet(g_handle, g_document.c_str()) == zmrOK;
}

void BM_ConfigSet(benchmark::State &state) {
    for (auto _ : state)
        if (zmrConfigSet(g_handle, g_document.c_str()) != zmrOK) state.SkipWithError("zmrConfigSet failed");
}
BENCHMARK(BM_ConfigSet);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const bool ready = prepare();
    if (!ready) {
        if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
        std::fprintf(stderr, "zmr_config_bench: cannot open channel 0 of the simulated devices\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    zmrConfigClose(g_handle);
    zmrUnloadLibrary();
    std::filesystem::remove_all(g_folder);
    benchmark::Shutdown();
    return 0;
}
