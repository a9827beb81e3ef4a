// Writes settings from a separate process:
//   store_prefs_writer set <key> <json value>
//   store_prefs_writer many <prefix> <count>    sets <prefix><i> = i for i in 0..count-1
//   store_prefs_writer record <count>           records <count> edits of 10 ms
#include <cstdlib>
#include <iostream>
#include <string>

#include "Prefs.h"
#include "Stats.h"

int main(int argc, char** argv) {
    using namespace zanifa;
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "set" && argc == 4) {
        Prefs::set(argv[2], nlohmann::json::parse(argv[3]));
        return 0;
    }
    if (mode == "many" && argc == 4) {
        int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) Prefs::set(argv[2] + std::to_string(i), i);
        return 0;
    }
    if (mode == "record" && argc == 3) {
        int count = std::atoi(argv[2]);
        for (int i = 0; i < count; ++i) Stats::record("a", "b", 10);
        return 0;
    }
    std::cerr << "usage: store_prefs_writer set KEY JSON | many PREFIX COUNT | record COUNT\n";
    return 2;
}
