#include "SwayBindings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "SwayConfig.h"
#include "SwayIpc.h"

namespace zanifa {
namespace {

// By the key the name gives on the first layout, not by the name: a hotkey's letter must work
// while another layout (Cyrillic) is active too.
std::string bindCommand(const std::string& key) {
    return "bindsym --to-code --no-repeat " + key + " " + SwayBindings::command;
}

std::string unbindCommand(const std::string& key) { return "unbindsym --to-code " + key; }

// Keys come from our own key names; anything that could end the command or start another is
// refused rather than passed to sway's command parser.
bool safeKey(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '_')) return false;
    return true;
}

}  // namespace

SwayBindings::SwayBindings(SwayIpc& ipc, std::string recordPath)
    : ipc_(ipc), record_(std::move(recordPath)) {
    auto field = [&](uint32_t type, const char* key) -> std::string {
        std::optional<std::string> reply = ipc_.request(type, {});
        if (!reply) return {};
        nlohmann::json j = nlohmann::json::parse(*reply, nullptr, false);
        return j.is_object() ? j.value(key, "") : "";
    };
    std::string config = field(swayipc::getConfig, "config");
    std::string path = field(swayipc::getVersion, "loaded_config_file_name");
    std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    userKeys_ = swayconfig::boundKeys(config, dir);
}

SwayBindings::~SwayBindings() { set({}); }

std::string SwayBindings::defaultRecordPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? runtime : "/tmp";
    return dir + "/zanifa-sway-bindings";
}

bool SwayBindings::writeRecord(const std::set<std::string>& keys) {
    if (keys.empty()) return std::remove(record_.c_str()) == 0 || access(record_.c_str(), F_OK) != 0;
    std::string temp = record_ + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const std::string& key : keys) out << key << '\n';
        out.flush();
        if (!out) return false;
    }
    return std::rename(temp.c_str(), record_.c_str()) == 0;
}

bool SwayBindings::set(const std::set<std::string>& keys) {
    std::set<std::string> wanted;
    for (const std::string& key : keys)
        if (safeKey(key) && !userKeys_.count(swayconfig::normalKey(key))) wanted.insert(key);
    std::string commands;
    auto add = [&](const std::string& c) { commands += (commands.empty() ? "" : "; ") + c; };
    std::set<std::string> recorded = bound_;
    for (const std::string& key : bound_)
        if (!wanted.count(key)) add(unbindCommand(key));
    for (const std::string& key : wanted)
        if (!bound_.count(key)) {
            add(bindCommand(key));
            recorded.insert(key);
        }
    if (commands.empty()) return wanted.size() == keys.size();
    // Recorded before sway has it, so a kill in between still leaves a record.
    writeRecord(recorded);
    bool ok = ipc_.command(commands);
    // After a refusal it is not known which commands took: keep every key in the record so a
    // later clean removes it.
    bound_ = ok ? wanted : recorded;
    writeRecord(bound_);
    return ok && wanted.size() == keys.size();
}

int SwayBindings::cleanStale(SwayIpc& ipc, const std::string& recordPath) {
    std::ifstream in(recordPath);
    if (!in) return 0;
    int removed = 0;
    std::string key;
    while (std::getline(in, key))
        if (safeKey(key) && ipc.command(unbindCommand(key))) ++removed;
    std::remove(recordPath.c_str());
    return removed;
}

}  // namespace zanifa
