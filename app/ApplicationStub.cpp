/*
 * Stands in for the desktop program: prints one localized line to stderr and fails.
 */
#include <iostream>

#include "L10n.h"
#include "Modes.h"

namespace zanifa {

int runApplication(int, char**) {
    std::cerr << L10n::pick("The desktop program is not part of this build.",
                            "Настольная программа не входит в эту сборку.")
              << '\n';
    // Nonzero, so the caller can tell that nothing ran.
    return 1;
}

}  // namespace zanifa
