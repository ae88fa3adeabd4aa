#include "foundation/host.h"

#include <ctime>

namespace pelmore {

uint32_t THost::TickCount() {
  timespec ts{};
  // Progress refreshes every few hundred ms; the coarse clock (a few ms steps) is
  // plenty for that and costs no time-stamp read on every cluster or sector.
#if defined(CLOCK_MONOTONIC_COARSE)
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
  clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

TModalResult SafeAnswer(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::OK: return TModalResult::OK;
    case TMsgButtons::OKCancel: return TModalResult::Cancel;
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoAll: return TModalResult::No;
    case TMsgButtons::AbortRetryIgnore: return TModalResult::Abort;
  }
  return TModalResult::None;
}

namespace {

class TSilentHost final : public THost {
 public:
  TModalResult MessageBox(TMsgKind, TMsgButtons buttons, const std::string&,
                          const std::string&) override {
    return SafeAnswer(buttons);
  }
};

TSilentHost g_silent;
THost* g_host = &g_silent;

}  // namespace

THost& Host() { return *g_host; }
void SetHost(THost* host) { g_host = host ? host : &g_silent; }

}  // namespace pelmore
