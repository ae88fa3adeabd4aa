// Ports through which the engine talks to its user. The desktop program, the
// command line and the tests each supply one THost; the engine never draws.
#pragma once

#include <cstdint>
#include <string>

namespace pelmore {

enum class TMsgKind : uint8_t { Information, Warning, Error, Confirmation };

enum class TMsgButtons : uint8_t {
  OK,
  YesNo,
  YesNoAll,          // overwrite questions
  AbortRetryIgnore,  // failed physical reads
  OKCancel,
};

enum class TModalResult : uint8_t { None, OK, Cancel, Yes, No, All, Abort, Retry, Ignore };

// The answer a box gets when nobody can answer it: the button that changes
// nothing (OK, Cancel, No, Abort). Every host falls back to it.
TModalResult SafeAnswer(TMsgButtons buttons);

class THost {
 public:
  virtual ~THost() = default;
  // Shows a modal message box; multi-line texts separate their parts with "\r".
  virtual TModalResult MessageBox(TMsgKind kind, TMsgButtons buttons, const std::string& text,
                                  const std::string& caption) = 0;
  // Lets the user interface handle pending window messages (Cancel clicks, repaints).
  virtual void ProcessMessages() {}
  virtual void EnableMainWindow(bool /*enabled*/) {}
  // Milliseconds of a monotonic clock, 32-bit and wrapping.
  virtual uint32_t TickCount();
};

// The process-wide host. Until a front end sets one, a silent default answers
// every box with its first (safest) button and ticks with CLOCK_MONOTONIC.
THost& Host();
void SetHost(THost* host);  // nullptr restores the default

}  // namespace pelmore
