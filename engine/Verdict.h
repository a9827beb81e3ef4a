#pragma once

namespace zanifa {

// The engine's answer for one key-down: let it through, or drop it (and its key-up).
enum class Verdict { pass, swallow };

}  // namespace zanifa
