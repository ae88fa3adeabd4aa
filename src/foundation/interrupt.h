// SIGINT and SIGTERM during a long operation of the command line: the running
// operation is cancelled as by the progress dialog's Cancel button, so it ends
// at its next check and removes what it left half-written; the program then
// exits 128 + the signal's number. A second signal ends the program at once.
#pragma once

namespace pelmore {

class TInterruptGuard {
 public:
  TInterruptGuard();   // installs the handlers
  ~TInterruptGuard();  // restores the previous ones
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;
};

// The signal received since the guard was installed, else 0.
int InterruptSignal();

}  // namespace pelmore
