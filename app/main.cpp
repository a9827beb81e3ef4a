/*
 * Reads the command line and hands over to one of the program's modes, whose result becomes the
 * exit status. The checks run in a fixed order and the first one that matches returns: self-test,
 * help, unknown options, settings pictures, a single question, and finally the application itself.
 * The language option is the exception, as it only sets the language and lets control go on to the
 * modes below it. Mistakes in usage print to stderr and return 2.
 */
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

const char* const help =
    "Usage: zanifa [--lang en|ru] [MODE]\n"
    "\n"
    "Without a mode Zanifa runs in the tray and proofreads on Enter in the listed messengers\n"
    "(or on its hotkey, Ctrl+Alt+R by default); starting it again opens its settings.\n"
    "\n"
    "Modes:\n"
    "  --ask TEXT               proofread TEXT with the stored settings and print the answer\n"
    "  --selftest               run the built-in scenario suite; exit status 0 when all pass\n"
    "  --render-settings DIR [--marketing]\n"
    "                           draw the settings panes into PNG files in DIR\n"
    "  --help                   show this text\n"
    "\n"
    "Options:\n"
    "  --lang en|ru             the interface language instead of the system's\n"
    "\n"
    "Environment of --ask:\n"
    "  ZANIFA_BASE              the service's base address instead of the stored one\n"
    "  ZANIFA_MODEL             the model instead of the stored one\n"
    "  ZANIFA_KEY               the API key; when set, even empty, the keyring is not read\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace zanifa;
    const CommandLine args(argc, argv);

    // The lists given to unknownOption below name neither --selftest nor --help, so both are
    // handled ahead of it.
    if (args.has("--selftest")) return runSelfTest();
    if (args.has("--help") || args.has("-h")) {
        std::cout << help;
        return 0;
    }
    if (auto unknown = args.unknownOption({"--marketing"}, {"--lang", "--render-settings", "--ask"})) {
        std::cerr << "zanifa: unknown option " << *unknown << "\n\n" << help;
        return 2;
    }

    std::optional<std::string> value;
    if (args.lookup("--lang", value)) {
        // An empty optional equals neither string, so a --lang without its argument ends in the
        // usage line too.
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
