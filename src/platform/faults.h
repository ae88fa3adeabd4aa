// Test hooks of the raw access: reads that fail on chosen sectors of an image,
// and a trace of every read that reaches the file. Neither is used by the
// programs themselves.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pelmore::platform {

// Any read of `path` that touches the 512-byte unit `sector` fails with
// `error`; `times` < 0 fails for ever, otherwise that many reads fail and
// later ones succeed. The path is matched as it was opened.
void InjectReadFault(const std::string& path, uint64_t sector, int times = -1, int error = EIO);
void ClearReadFaults();

// Called for every read that reaches a file: path, byte position, length.
using TReadTrace = std::function<void(const std::string& path, uint64_t position, size_t length)>;
void SetReadTrace(TReadTrace trace);  // empty function switches it off

}  // namespace pelmore::platform
