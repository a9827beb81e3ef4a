#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zanifa {

// How the tray process meets signals and the loss of its X connections. All of it works on
// the main thread or on a small thread of its own; nothing here waits for the tap thread
// longer than a bound.
namespace ProcessLife {

// SIGTERM and SIGINT call `quit` on the main thread; whatever state the process is in, it is
// gone 0.9 s later. SIGTSTP, SIGTTIN and SIGTTOU first let go of the keyboard (see
// setStopHooks), then stop the process; once it continues, the keyboard is taken again.
void handleSignals(std::function<void()> quit);

// `release` lets go of every key grab and waits up to the given time; `grabAgain` takes them
// back. Either may be empty (no tap). Thread-safe; the call in flight ends before this returns.
void setStopHooks(std::function<bool(std::chrono::milliseconds)> release, std::function<void()> grabAgain);

// From now on an X connection that breaks ends the process from the main thread: when the
// display still answers (the connection was closed under us, e.g. by the keyboard guard), the
// program starts afresh in the same process (at most 3 times a minute); otherwise it ends.
// `argv` is kept for the restart. Call once the QApplication exists.
void handleXConnectionLoss(char** argv);
// Runs just before a restart (the single-instance lock is given up there).
void setBeforeRestart(std::function<void()> f);
// The guard process and its socket, read for the reason of a loss; a guard of the
// program before a restart is reaped by the next one.
void setGuard(int pid, int messagesFd);
// Call when the event loop has ended normally, before the process exits.
void endingNormally();

// Whether another restart is allowed now, given the earlier ones "t1,t2,…" (seconds since the
// epoch), and the list to hand to the next process. At most `perMinute` in any 60 s.
bool mayRestart(const std::string& earlier, long nowSeconds, std::string* next, int perMinute = 3);

}  // namespace ProcessLife
}  // namespace zanifa
