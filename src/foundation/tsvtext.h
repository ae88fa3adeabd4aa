// Fields of the command line's tab-separated listings. Names come from the disk
// and may hold any byte, so they are escaped to keep one row per line and to
// keep control sequences away from the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmore {

// Tab -> "\t", newline -> "\n", carriage return -> "\r", backslash -> "\\",
// other bytes below 0x20 and 0x7F -> "\xNN" (two lower-case hex digits). Bytes
// from 0x80 up (UTF-8) pass unchanged.
std::string EscapeTSVField(std::string_view text);
// The reverse; nullopt for a malformed escape.
std::optional<std::string> UnescapeTSVField(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" from a FAT time and date; "-" for no date (0) or a
// field out of range.
std::string FormatIsoDateTime(uint16_t time, uint16_t date);

}  // namespace pelmore
