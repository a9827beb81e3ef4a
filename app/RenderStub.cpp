/*
 * Answers a request to draw the settings panes with a message on stderr and returns 1.
 */
#include <iostream>

#include "L10n.h"
#include "Modes.h"

namespace zanifa {

int renderSettingsMode(const std::string&, bool) {
    std::cerr << L10n::pick("Drawing the settings is not part of this build.",
                            "Отрисовка настроек не входит в эту сборку.")
              << '\n';
    return 1;
}

}  // namespace zanifa
