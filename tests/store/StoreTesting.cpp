/*
 * Gives store tests a throwaway home, plus helpers for files and a second process. SetUp points
 * the XDG variables at a new temporary directory, and runWriter hands the same environment to its
 * child, so both processes work on the same settings.
 */
#include "StoreTesting.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Prefs.h"
#include "Stats.h"

extern char** environ;

namespace zanifa::testing {

void TempHome::SetUp() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/zanifa-store-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    // The resets follow the new variables, so that state from an earlier test's directory is not
    // carried over.
    Prefs::resetForTesting();
    Stats::resetForTesting();
}

void TempHome::TearDown() {
    Prefs::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

std::vector<std::string> TempHome::filesInSettingsDir() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing directory sets ec and yields an empty list.
    for (const auto& e : std::filesystem::directory_iterator(root + "/config/zanifa", ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int runWriter(const std::vector<std::string>& args) {
    std::vector<std::string> all{STORE_PREFS_WRITER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must stay unchanged until the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal gives -1, like a failed spawn or wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zanifa::testing
