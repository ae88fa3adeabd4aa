#include "foundation/interrupt.h"

#include <csignal>

#include "foundation/statusmodel.h"

namespace pelmore {

namespace {

volatile std::sig_atomic_t g_signal = 0;
bool* g_cancel = nullptr;
struct sigaction g_oldInt, g_oldTerm;

extern "C" void OnInterrupt(int sig) {
  g_signal = sig;
  // The flag the running operation polls; a plain store, as Cancel's.
  if (g_cancel != nullptr) *g_cancel = true;
}

}  // namespace

TInterruptGuard::TInterruptGuard() {
  g_signal = 0;
  g_cancel = &StatusDialog().Cancelled;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a question waiting on the terminal returns and takes the safe answer.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, &g_oldInt);
  sigaction(SIGTERM, &sa, &g_oldTerm);
}

TInterruptGuard::~TInterruptGuard() {
  sigaction(SIGINT, &g_oldInt, nullptr);
  sigaction(SIGTERM, &g_oldTerm, nullptr);
  g_cancel = nullptr;
}

int InterruptSignal() { return g_signal; }

}  // namespace pelmore
