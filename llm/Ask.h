#pragma once

#include <string>

namespace zanifa {

// Proofreads one text with the stored settings, overridden by ZANIFA_BASE, ZANIFA_MODEL and
// ZANIFA_KEY when set (even empty; a set ZANIFA_KEY keeps the key store untouched). Prints the
// cleaned answer on standard output, or the short error text on standard error; an answer the
// guard rejects (while the setting is on) prints the rule that fired on standard error.
// Returns the exit status: 0 on success, 1 on failure.
int runAsk(const std::string& text);

}  // namespace zanifa
