#include <iostream>

#include "Ask.h"
#include "CommandLine.h"
#include "L10n.h"
#include "Modes.h"
#include "SelfTest.h"

namespace {

int usage(const char* text) {
    std::cerr << text << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zanifa;
    const CommandLine args(argc, argv);

    if (args.has("--selftest")) return runSelfTest();

    std::optional<std::string> value;
    if (args.lookup("--lang", value)) {
        if (value == "ru") L10n::setForced(Lang::ru);
        else if (value == "en") L10n::setForced(Lang::en);
        else return usage("Zanifa --lang en|ru");
    }
    if (args.lookup("--render-settings", value)) {
        if (!value) return usage("Zanifa --render-settings DIR [--lang en|ru] [--marketing]");
        return renderSettingsMode(*value, args.has("--marketing"));
    }
    if (args.lookup("--ask", value)) {
        if (!value) return usage("Zanifa --ask \"текст\"");
        return runAsk(*value);
    }
    return runApplication(argc, argv);
}
