/*
 * Wraps a read-only POSIX descriptor with its own file position and reads through pread, so
 * seeking is only bookkeeping. Each failure stores its errno in one value shared by the whole
 * layer, which LastError reads back. Two test hooks sit in ReadAt: a trace function told of every
 * read, and a per-path list of sector faults that turn matching reads into errors before the file
 * is touched.
 */
#include "platform/rawfile.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/fs.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/faults.h"

namespace pelmore::platform {

namespace {

// Overwritten by each failure; successful calls leave it as it was.
int g_lastError = 0;

struct TFault {
  uint64_t Sector;
  // Failures still to give: a negative value never runs out and 0 means spent.
  int Times;
  int Error;
};
std::map<std::string, std::vector<TFault>>& Faults() {
  static std::map<std::string, std::vector<TFault>> faults;
  return faults;
}
TReadTrace& Trace() {
  static TReadTrace trace;
  return trace;
}

// True (with the error) when an injected fault hits [position, position + n).
bool HitsFault(const std::string& path, uint64_t position, size_t n, int& error) {
  auto& all = Faults();
  if (all.empty()) return false;
  auto it = all.find(path);
  if (it == all.end()) return false;
  bool hit = false;
  for (auto& f : it->second) {
    const uint64_t low = f.Sector * 512;
    // Skips spent faults and those whose 512 bytes miss the read: sector 2 covers 1024..1535, so a
    // 100-byte read at 1000 hits it. Every matching fault is counted down, and the last one's
    // error is reported.
    if (f.Times == 0 || low >= position + n || position >= low + 512) continue;
    if (f.Times > 0) --f.Times;
    error = f.Error;
    hit = true;
  }
  return hit;
}

}  // namespace

int LastError() { return g_lastError; }
void SetLastError(int error) { g_lastError = error; }
std::string ErrorText(int error) { return std::strerror(error); }

void InjectReadFault(const std::string& path, uint64_t sector, int times, int error) {
  Faults()[path].push_back({sector, times, error});
}
void ClearReadFaults() { Faults().clear(); }
void SetReadTrace(TReadTrace trace) { Trace() = std::move(trace); }

TRawFile::~TRawFile() { Close(); }

TRawFile::TRawFile(TRawFile&& other) noexcept
    : Fd(std::exchange(other.Fd, -1)), Pos(other.Pos), FilePath(std::move(other.FilePath)) {}

TRawFile& TRawFile::operator=(TRawFile&& other) noexcept {
  if (this != &other) {
    Close();
    Fd = std::exchange(other.Fd, -1);
    Pos = other.Pos;
    FilePath = std::move(other.FilePath);
  }
  return *this;
}

bool TRawFile::Open(const std::string& path) {
  Close();
  // Read-only, always: the source is never written.
  int fd;
  // Retried when a signal interrupts the open.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastError(errno);
    return false;
  }
  struct stat st {};
  // Opening a directory read-only can succeed, so it is refused here. If fstat itself fails, the
  // descriptor is kept.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(EISDIR);
    return false;
  }
  Fd = fd;
  Pos = 0;
  FilePath = path;
  return true;
}

void TRawFile::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Pos = 0;
}

bool TRawFile::Seek(uint64_t position) {
  if (Fd < 0) {
    SetLastError(EBADF);
    return false;
  }
  // Positions above INT64_MAX cannot be passed to pread as an off_t.
  if (position > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(EINVAL);
    return false;
  }
  Pos = position;
  return true;
}

int64_t TRawFile::ReadAt(uint64_t position, void* buffer, size_t n) {
  if (Fd < 0) {
    SetLastError(EBADF);
    return -1;
  }
  // The trace sees the read before the fault check, so reads failed by an injected fault are
  // traced too.
  if (auto& trace = Trace()) trace(FilePath, position, n);
  int error = 0;
  if (HitsFault(FilePath, position, n, error)) {
    SetLastError(error);
    return -1;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(Fd, out + done, n - done, static_cast<off_t>(position + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return -1;
    }
    if (r == 0) break;  // end of the file or device
    done += static_cast<size_t>(r);
  }
  // A read that reaches the end returns fewer than n bytes, possibly 0; only -1 means an error.
  return static_cast<int64_t>(done);
}

int64_t TRawFile::Read(void* buffer, size_t n) {
  // Only a complete read moves on, so that a repeated read covers the same bytes.
  const int64_t r = ReadAt(Pos, buffer, n);
  if (r == static_cast<int64_t>(n)) Pos += static_cast<uint64_t>(r);
  return r;
}

bool SourceSize(const std::string& path, uint64_t& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    bytes = static_cast<uint64_t>(st.st_size);
    return true;
  }
  if (S_ISBLK(st.st_mode)) {
    // Needs read permission; sysfs gives the size without it (see sources).
    uint64_t size = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      SetLastError(errno);
      return false;
    }
    // The descriptor is opened only to ask the kernel for the device size. errno is saved before
    // close can change it.
    const int r = ::ioctl(fd, BLKGETSIZE64, &size);
    const int e = errno;
    ::close(fd);
    if (r != 0) {
      SetLastError(e);
      return false;
    }
    bytes = size;
    return true;
  }
  // Anything else, such as a character device or socket, gets EINVAL.
  SetLastError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  return false;
}

}  // namespace pelmore::platform
