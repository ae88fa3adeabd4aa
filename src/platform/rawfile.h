// Read-only raw access to block devices and image files. Every open is
// O_RDONLY; nothing in this program ever writes to a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmore::platform {

// The error number of the last failed platform call of this layer (errno
// values), and its text.
int LastError();
void SetLastError(int error);
std::string ErrorText(int error);

// A read-only handle with a file position, so that callers can seek once and
// then read chunk after chunk (a failed read leaves the position unchanged).
class TRawFile {
 public:
  TRawFile() = default;
  ~TRawFile();
  TRawFile(const TRawFile&) = delete;
  TRawFile& operator=(const TRawFile&) = delete;
  TRawFile(TRawFile&& other) noexcept;
  TRawFile& operator=(TRawFile&& other) noexcept;

  bool Open(const std::string& path);  // false with LastError() set
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  const std::string& Path() const { return FilePath; }

  bool Seek(uint64_t position);
  uint64_t Position() const { return Pos; }
  // Reads up to n bytes at the position; only a complete read advances it.
  // Returns the number of bytes read (short at the end), or -1 on error.
  int64_t Read(void* buffer, size_t n);
  // Reads at an absolute position without moving the file position.
  int64_t ReadAt(uint64_t position, void* buffer, size_t n);

 private:
  int Fd = -1;
  uint64_t Pos = 0;
  std::string FilePath;
};

// Bytes of a regular file or block device; false with LastError() set.
bool SourceSize(const std::string& path, uint64_t& bytes);

}  // namespace pelmore::platform
