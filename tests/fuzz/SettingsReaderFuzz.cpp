// libFuzzer target for the settings reader: whatever bytes settings.json holds, reading every
// setting, the templates and the engine snapshot, and writing one value, must neither
// crash nor hang nor grow without bound. Built only with -DZANIFA_FUZZ=ON and clang:
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DZANIFA_FUZZ=ON
//   cmake --build build-fuzz --target settings_reader_fuzz
//   build-fuzz/tests/fuzz/settings_reader_fuzz -max_total_time=600 -rss_limit_mb=512 tests/fuzz/corpus
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Prefs.h"
#include "PromptPresets.h"
#include "Stats.h"

namespace {

const std::string& folder() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/zanifa-fuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        setenv("XDG_STATE_HOME", tmpl, 1);
        return std::string(tmpl);
    }();
    return dir;
}

// Everything but the settings file goes between runs (kept-aside copies, the log).
void clearFolder(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
        }
        closedir(d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zanifa;
    const std::string& dir = folder();
    clearFolder(dir);
    if (std::FILE* f = std::fopen((dir + "/settings.json").c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    Prefs::useFolder(dir);
    (void)Prefs::flowConfig();
    (void)Prefs::prompt();
    (void)Prefs::timeout();
    (void)Prefs::temperature();
    (void)Prefs::baseURL();
    (void)Prefs::getJSON("windowFrame.ZanifaSettings2");
    (void)UserPresets::load();
    (void)Stats::today();
    // A write syncs to disk, which is slow; one input in four also goes through it.
    if (size % 4 == 0) Prefs::set("fuzzed", true);
    return 0;
}
