/*
 * Turns the PELMORE_OWNER setting into a uid and gid and gives saved files and folders to them.
 * SavedFilesOwner parses the variable once, on its first call, and only while the effective user
 * is root. OwnerHome and both HandToOwner overloads read that cached value, so a later change to
 * the environment is not seen. Without an owner, HandToOwner reports success and does nothing.
 */
#include "foundation/owner.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <limits>

namespace pelmore {

namespace {

template <typename T>
bool ParseId(std::string_view text, T& out) {
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  // A sign, a space or trailing text fails. For "1000x" parsing stops at 'x', so ptr differs from
  // end. Values at or above the maximum of T are refused too (4294967295 for a 32-bit uid_t).
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // -1 means "leave unchanged" to chown, so it is not a valid owner.
  if (text.empty() || ec != std::errc() || ptr != end ||
      value >= static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

}  // namespace

std::optional<TOwner> ParseOwner(std::string_view text) {
  // Only the first colon splits: "1000:1000:5" leaves "1000:5" for the gid, which then fails as
  // trailing text.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  TOwner owner;
  if (!ParseId(text.substr(0, colon), owner.Uid) || !ParseId(text.substr(colon + 1), owner.Gid)) {
    return std::nullopt;
  }
  return owner;
}

std::optional<TOwner> SavedFilesOwner() {
  static const std::optional<TOwner> owner = []() -> std::optional<TOwner> {
    const char* text = std::getenv("PELMORE_OWNER");
    // Outside a root process the variable is ignored, and files keep the running user's ownership.
    if (text == nullptr || ::geteuid() != 0) return std::nullopt;
    return ParseOwner(text);
  }();
  return owner;
}

std::string OwnerHome() {
  const auto owner = SavedFilesOwner();
  if (!owner) return {};
  const passwd* entry = ::getpwuid(owner->Uid);
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

bool HandToOwner(int fd) {
  const auto owner = SavedFilesOwner();
  return !owner || ::fchown(fd, owner->Uid, owner->Gid) == 0;
}

bool HandToOwner(const std::string& path) {
  const auto owner = SavedFilesOwner();
  return !owner || ::lchown(path.c_str(), owner->Uid, owner->Gid) == 0;
}

}  // namespace pelmore
