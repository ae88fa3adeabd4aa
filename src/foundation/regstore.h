// A per-user key-value store in the text form of a registry export:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\...]
//   "UseINT13"=dword:00000001
//   "DeletedCharAnsi"="_"
//
// Values of other types and other keys are kept as they are when the file is
// written back. Writing replaces the file in one step (temporary file, rename).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmore {

enum class TRegType : uint8_t { DWord, String, Other };

struct TRegValue {
  std::string Key;   // section the value belongs to
  std::string Name;
  TRegType Type = TRegType::Other;
  uint32_t DWord = 0;
  std::string Text;  // the string of a String value
  std::string Raw;   // data as written after "=" for Other values
};

enum class TRegLoadResult : uint8_t { Missing, Ok, Corrupt, Unreadable };

class TRegStore {
 public:
  // Reads a store file. On Corrupt or Unreadable `error` says where and why.
  TRegLoadResult Load(const std::string& path, std::string& error);
  // Parses store text; false with `error` naming the line when it is not valid.
  bool Parse(const std::string& text, std::string& error);
  std::string Serialize() const;
  // Writes the file, creating its folders; false with `error` on failure.
  // A `backupSuffix` keeps the file being replaced under that extra suffix.
  bool Save(const std::string& path, std::string& error, const std::string& backupSuffix = "") const;

  bool HasKey(const std::string& key) const;
  const TRegValue* Find(const std::string& key, const std::string& name) const;
  void SetDWord(const std::string& key, const std::string& name, uint32_t value);
  void SetString(const std::string& key, const std::string& name, const std::string& value);

  std::vector<std::string> Keys;  // sections in file order
  std::vector<TRegValue> Values;  // in file order

 private:
  TRegValue& Slot(const std::string& key, const std::string& name);
};

}  // namespace pelmore
