/*
 * Reads, edits and writes the registry-export text store. Parse splits the text into Keys, with
 * sections listed once regardless of case, and Values, each tagged with its section. Load checks
 * and reads the file before handing it to Parse. Serialize writes each key followed by its values,
 * so the values come out grouped by key rather than in their original interleaving. The setters go
 * through Slot, which keeps one entry per key and name so that Find and Serialize agree. Save
 * writes a temporary file beside the target and renames it into place, giving the new folders and
 * the file to the saved-files owner.
 */
#include "foundation/regstore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/owner.h"

namespace pelmore {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

// Registry names compare without regard to ASCII case.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters fold; other bytes, such as those of UTF-8 names, must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Escapes only backslash and double quote: the name a"b is written as "a\"b".
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads a quoted string at `pos`; moves `pos` past the closing quote.
bool Unquote(const std::string& line, size_t& pos, std::string& out) {
  // A backslash takes the next character as it is, so \n reads as n. The line ending inside the
  // quotes, or right after a backslash, fails.
  if (pos >= line.size() || line[pos] != '"') return false;
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      out += line[pos];
    } else {
      out += c;
    }
  }
  return false;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Creates each ancestor folder of path but not the last component: for /h/u/.cfg/app.reg it tries
// /h, /h/u and /h/u/.cfg. Only folders made here are handed to the owner; existing ones (EEXIST)
// are left alone.
bool MakeParents(const std::string& path, std::string& error) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string dir = path.substr(0, i);
    if (mkdir(dir.c_str(), 0700) == 0) {
      HandToOwner(dir);
    } else if (errno != EEXIST) {
      error = "cannot create folder '" + dir + "': " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

bool TRegStore::Parse(const std::string& text, std::string& error) {
  // On failure the partially filled lists stay, which is why Load clears them again.
  Keys.clear();
  Values.clear();
  std::istringstream in(text);
  std::string raw;
  std::string key;
  int lineNo = 0;
  bool haveSection = false;
  while (std::getline(in, raw)) {
    ++lineNo;
    // Errors name the line a value starts on, even when continuation lines were joined to it.
    const int startLine = lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A UTF-8 byte order mark in front of the header is dropped.
    if (lineNo == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    std::string line = Trim(raw);
    // Long binary values continue on the next line after a backslash.
    while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      std::string next;
      if (!std::getline(in, next)) break;
      ++lineNo;
      if (!next.empty() && next.back() == '\r') next.pop_back();
      line.pop_back();
      line += Trim(next);
    }
    if (line.empty() || line[0] == ';') continue;
    if (line == kHeader || line == "REGEDIT4") continue;
    if (line[0] == '[') {
      // At least one character must stand between the brackets, so "[]" fails.
      if (line.back() != ']' || line.size() < 3) {
        error = "line " + std::to_string(startLine) + ": bad key line";
        return false;
      }
      key = line.substr(1, line.size() - 2);
      haveSection = true;
      bool known = false;
      // A section that repeats, in any case, is listed once at its first place; its later values
      // are still collected in order.
      for (const auto& k : Keys) known = known || SameName(k, key);
      if (!known) Keys.push_back(key);
      continue;
    }
    TRegValue v;
    v.Key = key;
    size_t pos = 0;
    // An empty Name stands for the unnamed value, so a quoted empty name "" is also written back
    // as @.
    if (line[0] == '@') {
      pos = 1;  // the key's unnamed value
    } else if (!Unquote(line, pos, v.Name)) {
      error = "line " + std::to_string(startLine) + ": not a value";
      return false;
    }
    if (!haveSection) {
      error = "line " + std::to_string(startLine) + ": value outside a key";
      return false;
    }
    if (pos >= line.size() || line[pos] != '=') {
      error = "line " + std::to_string(startLine) + ": '=' expected";
      return false;
    }
    ++pos;
    const std::string data = line.substr(pos);
    if (data.rfind("dword:", 0) == 0) {
      const std::string digits = data.substr(6);
      // At most eight hex digits fit in 32 bits, so stoul cannot overflow: dword:1 gives 1 and is
      // written back as dword:00000001.
      if (digits.empty() || digits.size() > 8 ||
          digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        error = "line " + std::to_string(startLine) + ": bad dword";
        return false;
      }
      v.Type = TRegType::DWord;
      v.DWord = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    } else if (!data.empty() && data[0] == '"') {
      size_t p = 0;
      // The closing quote must end the line; any text after it fails.
      if (!Unquote(data, p, v.Text) || p != data.size()) {
        error = "line " + std::to_string(startLine) + ": bad string";
        return false;
      }
      v.Type = TRegType::String;
    } else if (data == "-" || data.rfind("hex", 0) == 0) {
      v.Type = TRegType::Other;
      v.Raw = data;
    } else {
      error = "line " + std::to_string(startLine) + ": unknown value type";
      return false;
    }
    Values.push_back(std::move(v));
  }
  return true;
}

TRegLoadResult TRegStore::Load(const std::string& path, std::string& error) {
  Keys.clear();
  Values.clear();
  // stat first, to tell a missing file from an unreadable one. ENOTDIR also counts as missing: a
  // file stands where a folder of the path should be.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return TRegLoadResult::Missing;
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return TRegLoadResult::Unreadable;
  }
  // Folders, devices and other non-regular files are refused before opening.
  if (!S_ISREG(st.st_mode)) {
    error = "'" + path + "' is not a file";
    return TRegLoadResult::Unreadable;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return TRegLoadResult::Unreadable;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read '" + path + "'";
    return TRegLoadResult::Unreadable;
  }
  std::string why;
  // A damaged file gives Corrupt with the store emptied, never a partial store.
  if (!Parse(text.str(), why)) {
    Keys.clear();
    Values.clear();
    error = "'" + path + "' is damaged (" + why + ")";
    return TRegLoadResult::Corrupt;
  }
  return TRegLoadResult::Ok;
}

std::string TRegStore::Serialize() const {
  // A value whose key matches only by case is listed under the spelling kept in Keys. Each section
  // is preceded by a blank line.
  std::string out = std::string(kHeader) + "\n";
  for (const auto& key : Keys) {
    out += "\n[" + key + "]\n";
    for (const auto& v : Values) {
      if (!SameName(v.Key, key)) continue;
      out += v.Name.empty() ? std::string("@") : Quote(v.Name);
      out += '=';
      switch (v.Type) {
        case TRegType::DWord: {
          char buf[16];
          // Eight lowercase digits: 255 becomes dword:000000ff. The 14 characters and the
          // terminator fit in the buffer.
          std::snprintf(buf, sizeof buf, "dword:%08x", v.DWord);
          out += buf;
          break;
        }
        case TRegType::String: out += Quote(v.Text); break;
        case TRegType::Other: out += v.Raw; break;
      }
      out += '\n';
    }
  }
  return out;
}

bool TRegStore::Save(const std::string& path, std::string& error,
                     const std::string& backupSuffix) const {
  if (!MakeParents(path, error)) return false;
  // mkstemp replaces the six X's in place and so needs a writable buffer. The temporary file sits
  // in the same folder, so the final rename stays within one file system.
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error = "cannot create '" + tmp + "': " + std::strerror(errno);
    return false;
  }
  // The owner is set before any data is written, so the renamed file already belongs to them.
  HandToOwner(fd);
  const std::string text = Serialize();
  size_t done = 0;
  bool ok = true;
  // write may take fewer bytes than asked, so the loop goes on until all are out, retrying on
  // EINTR.
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // fsync puts the contents on disk before the rename lets the new file replace the old one.
  if (ok && fsync(fd) != 0) ok = false;
  // errno is captured before close can change it, for the message below.
  const int savedErrno = errno;
  if (close(fd) != 0 && ok) ok = false;
  if (!ok) {
    error = "cannot write '" + tmp + "': " + std::strerror(savedErrno);
    unlink(tmp.c_str());
    return false;
  }
  // With a suffix the current file is moved aside first; a missing file (ENOENT), as on a first
  // save, is no error. Between the two renames nothing exists at path.
  if (!backupSuffix.empty()) {
    const std::string backup = path + backupSuffix;
    if (rename(path.c_str(), backup.c_str()) != 0 && errno != ENOENT) {
      error = "cannot keep '" + path + "' as '" + backup + "': " + std::strerror(errno);
      unlink(tmp.c_str());
      return false;
    }
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot replace '" + path + "': " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool TRegStore::HasKey(const std::string& key) const {
  for (const auto& k : Keys) {
    if (SameName(k, key)) return true;
  }
  return false;
}

// A parsed file may hold duplicates; the last match wins, that is, the one read last.
const TRegValue* TRegStore::Find(const std::string& key, const std::string& name) const {
  const TRegValue* found = nullptr;
  for (const auto& v : Values) {
    if (SameName(v.Key, key) && SameName(v.Name, name)) found = &v;  // the last one counts
  }
  return found;
}

// Registers the key if it is new, keeps the first value with that key and name and erases later
// ones, so the value returned is the only one Find can see. A new value is appended. The reference
// stays valid only until Values next changes.
TRegValue& TRegStore::Slot(const std::string& key, const std::string& name) {
  if (!HasKey(key)) Keys.push_back(key);
  TRegValue* first = nullptr;
  for (auto it = Values.begin(); it != Values.end();) {
    if (SameName(it->Key, key) && SameName(it->Name, name)) {
      if (!first) {
        first = &*it;
        ++it;
        continue;
      }
      it = Values.erase(it);  // later duplicates would shadow the new value
      continue;
    }
    ++it;
  }
  if (first) return *first;
  TRegValue v;
  v.Key = key;
  v.Name = name;
  Values.push_back(std::move(v));
  return Values.back();
}

// Clearing Text and Raw stops an entry that was a String or Other value from carrying stale data.
void TRegStore::SetDWord(const std::string& key, const std::string& name, uint32_t value) {
  TRegValue& v = Slot(key, name);
  v.Type = TRegType::DWord;
  v.DWord = value;
  v.Text.clear();
  v.Raw.clear();
}

void TRegStore::SetString(const std::string& key, const std::string& name,
                          const std::string& value) {
  TRegValue& v = Slot(key, name);
  v.Type = TRegType::String;
  v.Text = value;
  v.Raw.clear();
}

}  // namespace pelmore
