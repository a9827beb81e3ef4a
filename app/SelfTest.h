#pragma once

namespace zanifa {

// The built-in scenario suite: the real engine against the simulated world, plus the text,
// shortcut, diff, prompt and language functions. Prints one line per check on standard output.
// Touches only the "prompt" setting and puts it back. Returns 0 when every check passed, else 1.
int runSelfTest();

}  // namespace zanifa
