#pragma once

#include <string>

#include "LLMError.h"

namespace zanifa {

// The settings window's explanation of a failed model call, in the current interface language.
std::string humanHint(const LLMError& error);

}  // namespace zanifa
