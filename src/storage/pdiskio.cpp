/*
 * Reads raw 512-byte sectors and the geometry of physical disks addressed by BIOS drive number,
 * choosing on each call between a native path that opens the platform source's device file and a
 * Windows 9x path that goes through the INT13EXT driver and the VWIN32 BIOS service. The native
 * path keeps one cached handle in g_disk, tagged with g_diskDrive, so consecutive reads of one
 * drive reuse it and a read of another drive reopens it. With PromptOnError set, both paths answer
 * failures with an Abort, Retry or Ignore box and give zeros for what Ignore skips; native
 * failures are also recorded in the failure report. StartPhysicalAccess loads the driver before 9x
 * access, and StopPhysicalAccess closes the cached handle and unloads it.
 */
#include "storage/pdiskio.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <grp.h>
#include <sys/stat.h>

#include "foundation/helpers.h"
#include "foundation/host.h"
#include "foundation/report.h"
#include "foundation/statusmodel.h"
#include "platform/rawfile.h"
#include "platform/sources.h"
#include "platform/vxd.h"
#include "storage/diskstate.h"

namespace pelmore {

// Only the 9x path reads these: Int13Enabled gates the legacy geometry query for drives below 128,
// and Int13ExtEnabled gates every 9x read and the extended geometry query for drives 128 and up.
bool Int13Enabled = true;
bool Int13ExtEnabled = true;

namespace detail {

// Handle of the loaded INT13EXT driver, kInvalidHandle while it is not loaded or its load failed;
// Read9x and Geometry9x pass it to DeviceIoControl as it is.
platform::THandle Int13ExtDriver = platform::kInvalidHandle;

// Maps the three-button box to a read answer; any result other than Retry or Ignore, closing the
// box included, counts as Abort.
TReadAnswer AskReadError(const std::string& text, const std::string& caption) {
  const TModalResult r = Host().MessageBox(TMsgKind::Warning, TMsgButtons::AbortRetryIgnore, text, caption);
  // Time spent waiting for the user is no work of a running scan.
  StatusDialog().RestartTiming();
  if (r == TModalResult::Retry) return TReadAnswer::Retry;
  if (r == TModalResult::Ignore) return TReadAnswer::Ignore;
  return TReadAnswer::Abort;
}

// Only the 9x path needs the driver, so on other systems nothing is opened; a failed load is
// reported here once and leaves the handle invalid.
void StartPhysicalAccess(bool win9x) {
  if (!win9x) return;
  Int13ExtDriver = platform::OpenDriver("\\\\.\\INT13EXT.VXD");
  if (Int13ExtDriver == platform::kInvalidHandle)
    Host().MessageBox(TMsgKind::Warning, TMsgButtons::OK, "Error loading \"INT13EXT.VXD\"", "Error");
}

// The cached native handle is closed first, then the driver handle, and the driver is unloaded;
// resetting the handle makes a second call skip the driver part.
void StopPhysicalAccess() {
  ClosePhysicalHandle();
  if (Int13ExtDriver != platform::kInvalidHandle) {
    platform::CloseDriver(Int13ExtDriver);
    platform::UnloadDriver("\\\\.\\INT13EXT");
    Int13ExtDriver = platform::kInvalidHandle;
  }
}

// Fills g from a platform source: an image's size is asked of the file itself, while a device's
// size comes from the source. A CD-ROM gets fixed values with 2048-byte sectors and no size check;
// any other medium smaller than one sector fails, as an empty drive would.
bool SourceGeometry(const platform::TSource& s, bool cdRom, TDiskGeometry& g) {
  uint64_t bytes = s.Bytes;
  if (s.Kind == platform::TSourceKind::Image && !platform::SourceSize(s.Path, bytes)) return false;
  TDiskGeometry r;
  if (cdRom) {
    r.MediaKind = 4;
    r.Removable = 1;
    r.BytesPerSector = 2048;
    g = r;
    return true;
  }
  // A source without a sector size counts as 512 bytes.
  const uint32_t bps = s.SectorSize ? s.SectorSize : 512;
  if (bytes < bps) return false;  // no medium
  switch (s.MediaKind) {
    case platform::kMediaFloppy: r.MediaKind = 1; r.Removable = 1; break;
    case platform::kMediaRemovable: r.MediaKind = 2; r.Removable = 1; break;
    case platform::kMediaFixed: r.MediaKind = 3; break;
    default: break;
  }
  r.Cylinders = static_cast<uint32_t>(s.Cylinders);
  r.Heads = s.Heads;
  r.SectorsPerTrack = s.SectorsPerTrack;
  r.BytesPerSector = bps;
  // The exact size of what is opened, not the cylinder product.
  const uint64_t total = bytes / bps;
  // Example: a 1474560-byte image with 512-byte sectors gives 2880 sectors; any count above
  // 4294967295 is capped at that value because the field is 32 bits.
  r.TotalSectors = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
  g = r;
  return true;
}

// Tries the whole run as one read at the handle's current position and moves the position past it
// only when every byte came; a short or failed read returns false without seeking.
bool ReadWholeRun(platform::TRawFile& file, uint8_t* out, size_t bytes) {
  const uint64_t position = file.Position();
  if (file.ReadAt(position, out, bytes) != static_cast<int64_t>(bytes)) return false;
  return file.Seek(position + bytes);
}

}  // namespace detail

namespace {

constexpr size_t kTransferBytes = 65536;  // the largest chunk of one read
// The one cached device handle of the native path, shared by every read; g_diskDrive says which
// drive it belongs to.
platform::TRawFile g_disk;
int g_diskDrive = -1;  // drive the cached handle belongs to, also when its open failed

// Drives 2 to 127 have no native source; 0, 1 and 128 and up are looked up among the platform's
// physical sources.
const platform::TSource* NativeSource(uint8_t drive) {
  if (drive >= 2 && drive < 128) return nullptr;
  return platform::PhysicalSource(drive);
}

// After Ignore: what can be read of the chunk sector by sector is kept, the
// rest is zeros (never stale data of an earlier read).
void SalvageChunk(uint64_t position, uint8_t* chunk, size_t n) {
  // Example: a 65536-byte chunk is read again as 128 reads of 512 bytes at the same offsets; each
  // one that fails is zeroed and the rest keep their bytes.
  for (size_t off = 0; off < n; off += 512) {
    const size_t len = n - off < 512 ? n - off : 512;
    if (g_disk.ReadAt(position + off, chunk + off, len) != static_cast<int64_t>(len))
      std::memset(chunk + off, 0, len);
  }
}

// The box names the device and the system's message on a line of its own.
std::string ErrorBoxText(uint8_t drive, uint32_t sector, uint16_t count, const std::string& path) {
  // The error number is taken before anything else, so it is still the one the failed open or read
  // left.
  const int error = platform::LastError();
  return "error no." + std::to_string(error) + "\r\n" + "drv:" + std::to_string(drive) +
         " LBA:" + std::to_string(sector) + " blocks:" + std::to_string(count) + "\r\n" + path + ": " +
         std::strerror(error) + "\r\n\r\n" + "Abort, Retry or Ignore?";
}

// sector counts 512-byte units from the device start; what, when given, is appended to the path
// after a space to form the cause.
void RecordReadFailure(const std::string& path, uint64_t sector, const char* what) {
  TFailure failure;
  failure.Kind = TFailureKind::Read;
  failure.Sector = sector;
  failure.Errno = platform::LastError();
  failure.Cause = path + (what ? std::string(" ") + what : std::string());
  RecordFailure(std::move(failure));
}

// Lack of rights is no error a retry mends: it is told once per run, with the
// fix, and the device is skipped.
void TellNoRights(const std::string& path, int error) {
  // Static, so the box appears at most once in the process, whichever device fails and however
  // often. The owning group's name, when stat and getgrgid find it, goes into the advice.
  static bool told = false;
  if (told) return;
  told = true;
  std::string group;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (const struct group* g = ::getgrgid(st.st_gid)) group = g->gr_name;
  }
  Host().MessageBox(TMsgKind::Error, TMsgButtons::OK,
                    path + ": " + std::strerror(error) + "\r\nRun as root, or as a member of the group" +
                        (group.empty() ? std::string() : " '" + group + "'") +
                        " that owns the device, to read it.",
                    "NT_read error");
  StatusDialog().RestartTiming();
}

// Reads count 512-byte sectors from sector into out; the handle is reopened only when another
// drive is asked for or the cached one is closed.
bool ReadNative(uint8_t drive, uint32_t sector, uint16_t count, bool PromptOnError, uint8_t* out) {
  if (g_diskDrive != drive || !g_disk.IsOpen()) {
    g_disk.Close();
    // The drive is recorded before the open, so a failed open still tags the cache with this
    // drive; the next call reopens anyway because the handle is not open.
    g_diskDrive = drive;
    const platform::TSource* s = NativeSource(drive);
    if (!s) {
      platform::SetLastError(ENODEV);
      return false;
    }
    // A disk the user may not read (or that has gone) is reported like a
    // failed read, so the box names the cause (errno 13, 2, ...).
    bool opened = g_disk.Open(s->Path);
    // Permission errors bypass the retry box: the rights are told once, the failure is recorded,
    // and the saved error number is set again for the caller.
    if (!opened && (platform::LastError() == EACCES || platform::LastError() == EPERM)) {
      const int error = platform::LastError();
      if (PromptOnError) TellNoRights(s->Path, error);
      RecordReadFailure(s->Path, sector, "not opened");
      platform::SetLastError(error);
      return false;
    }
    // Without PromptOnError a failed open goes straight to the failure record below.
    while (!opened && PromptOnError) {
      const auto answer = detail::AskReadError(ErrorBoxText(drive, sector, count, s->Path), "NT_read error");
      if (answer == detail::TReadAnswer::Abort) break;
      if (answer == detail::TReadAnswer::Ignore) {
        // Ignore on the open gives the whole request as zeros: a count of 4 yields 2048 zero bytes
        // and success.
        std::memset(out, 0, static_cast<size_t>(count) * 512);
        return true;
      }
      opened = g_disk.Open(s->Path);
    }
    if (!opened) {
      RecordReadFailure(s->Path, sector, "not opened");
      return false;
    }
  }
  // Looked up again because the open block runs only when the handle changes; the path names the
  // device in boxes and failure records.
  const platform::TSource* source = NativeSource(drive);
  const std::string path = source ? source->Path : std::string();
  // The byte offset is sector × 512: sector 2048 seeks to byte 1048576.
  if (!g_disk.Seek(static_cast<uint64_t>(sector) << 9)) {
    RecordReadFailure(path, sector, nullptr);
    return false;
  }
  size_t remaining = static_cast<size_t>(count) * 512;
  // A request above 64 KiB is first tried as one read; if that fails, the loop reads it in chunks
  // from the same position. Example: 300 sectors are 153600 bytes, read as 65536, 65536 and 22528.
  if (remaining > kTransferBytes && detail::ReadWholeRun(g_disk, out, remaining)) return true;
  while (remaining > 0) {
    const size_t n = remaining < kTransferBytes ? remaining : kTransferBytes;
    const uint64_t position = g_disk.Position();
    // Chunks go straight into the caller's buffer: the same bytes as through a
    // transfer buffer, one copy fewer.
    auto readChunk = [&] {
      const int64_t r = g_disk.Read(out, n);
      // A short read sets EIO, so the box and the record show an error even though the read call
      // itself did not fail.
      if (r >= 0 && r != static_cast<int64_t>(n)) platform::SetLastError(EIO);  // short: past the end
      return r == static_cast<int64_t>(n);
    };
    bool ok = readChunk();
    while (!ok && PromptOnError) {
      const auto answer = detail::AskReadError(ErrorBoxText(drive, sector, count, path), "NT_read error");
      if (answer == detail::TReadAnswer::Abort) break;
      if (answer == detail::TReadAnswer::Ignore) {
        // The failure is recorded at the chunk's first sector, the chunk is salvaged sector by
        // sector, and the position is set past it so the next chunk starts where it should.
        RecordReadFailure(path, position >> 9, "(given as zeros)");
        SalvageChunk(position, out, n);
        g_disk.Seek(position + n);
        ok = true;
        break;
      }
      // Retry: the same bytes again from the handle's position, no new seek.
      ok = readChunk();
    }
    // Abort, or any failure without PromptOnError, ends the whole read; bytes of earlier chunks
    // are already in the caller's buffer.
    if (!ok) {
      RecordReadFailure(path, position >> 9, nullptr);
      return false;
    }
    out += n;
    remaining -= n;
  }
  return true;
}

// BIOS disk service through VWIN32 (register packet in and out).
bool BiosDiskService(uint8_t ah, uint8_t drive, uint32_t regs[7]) {
  // The register block is seven 32-bit values sent and received as 28 little-endian bytes: regs[1]
  // is EDX, regs[3] EAX and regs[6] the flags. The VWIN32 handle is opened and closed on every
  // call, and success needs both the control call and a cleared carry bit.
  const platform::THandle h = platform::OpenDriver("\\\\.\\vwin32");
  if (h == platform::kInvalidHandle) return false;
  uint8_t packet[28] = {};
  std::memset(regs, 0, 7 * sizeof(uint32_t));
  regs[1] = drive;                         // EDX: DL = drive
  regs[3] = static_cast<uint32_t>(ah) << 8;  // EAX: AH = function
  regs[6] = 1;                             // Flags: carry set until the service clears it
  for (int i = 0; i < 7; ++i) StoreLE32(std::span<uint8_t>(packet), static_cast<size_t>(i) * 4, regs[i]);
  uint32_t returned = 0;
  const bool ok = platform::DeviceIoControl(h, platform::kVwin32DosInt13, packet, 28, packet, 28, &returned);
  platform::CloseDriver(h);
  for (int i = 0; i < 7; ++i) regs[i] = LoadLE32(std::span<const uint8_t>(packet), static_cast<size_t>(i) * 4);
  return ok && (regs[6] & 1) == 0;
}

// Reads one sector per driver call into a static 512-byte buffer, whose flat address the packet
// carries, and copies it into out; that buffer is shared by every call.
bool Read9x(uint8_t drive, uint32_t sector, uint16_t count, bool PromptOnError, uint8_t* out) {
  if (!Int13ExtEnabled) return false;
  static uint8_t sectorBuffer[512];
  static platform::TFlatBuffer flat(sectorBuffer, sizeof sectorBuffer);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t packet[11] = {};
    packet[0] = drive;
    // Packet layout: the drive at 0, this sector's LBA at 1, a count of 1 at 5 and the buffer
    // address at 6.
    StoreLE32(std::span<uint8_t>(packet), 1, sector + i);
    packet[5] = 1;
    StoreLE32(std::span<uint8_t>(packet), 6, flat.Address);
    uint32_t returned = 0;
    bool ok = platform::DeviceIoControl(detail::Int13ExtDriver, 2, packet, 11, nullptr, 0, &returned);
    while (!ok && PromptOnError) {
      const std::string text = "Error reading sector, \r\ndrv:" + std::to_string(drive) + " LBA:" +
                               std::to_string(sector) + " blocks:" + std::to_string(count) +
                               "\r\n\r\n" + " Abort, Retry or Ignore?";
      const auto answer = detail::AskReadError(text, "ExtendedRead error");
      if (answer == detail::TReadAnswer::Abort) break;
      if (answer == detail::TReadAnswer::Ignore) {
        // Ignore gives this sector as zeros and goes on with the next one.
        std::memset(sectorBuffer, 0, sizeof sectorBuffer);
        ok = true;
        break;
      }
      uint32_t regs[7];
      BiosDiskService(0x00, drive, regs);  // reset before the retry; its result is not looked at
      ok = platform::DeviceIoControl(detail::Int13ExtDriver, 2, packet, 11, nullptr, 0, &returned);
    }
    if (!ok) return false;
    std::memcpy(out + static_cast<size_t>(i) * 512, sectorBuffer, 512);
  }
  return true;
}

// The native geometry comes from the same source data the reads use; a drive without a source
// fails.
bool GeometryNative(uint8_t drive, TDiskGeometry& g) {
  const platform::TSource* s = NativeSource(drive);
  return s != nullptr && detail::SourceGeometry(*s, false, g);
}

bool Geometry9x(uint8_t drive, TDiskGeometry& g) {
  // Drives 128 and up use the extended parameters query, whose 30-byte result starts with its own
  // size; offset 2 holds flags (bit 2 marks removable media), 4 cylinders, 8 heads, 12 sectors per
  // track, 16 total sectors and 24 bytes per sector.
  if (drive >= 128) {
    if (!Int13ExtEnabled) return false;
    uint8_t params[30] = {};
    StoreLE16(std::span<uint8_t>(params), 0, 30);
    platform::TFlatBuffer flat(params, sizeof params);
    uint8_t packet[11] = {};
    packet[0] = drive;
    StoreLE32(std::span<uint8_t>(packet), 6, flat.Address);
    uint32_t returned = 0;
    if (!platform::DeviceIoControl(detail::Int13ExtDriver, 4, packet, 11, nullptr, 0, &returned)) return false;
    const std::span<const uint8_t> p(params);
    TDiskGeometry r;
    if (LoadLE16(p, 2) & 0x04) {
      r.MediaKind = 2;
      r.Removable = 1;
    } else {
      r.MediaKind = 3;
    }
    r.Cylinders = LoadLE32(p, 4);
    r.Heads = LoadLE32(p, 8);
    r.SectorsPerTrack = LoadLE32(p, 12);
    r.TotalSectors = LoadLE32(p, 16);  // low 32 bits of the 64-bit total
    r.BytesPerSector = LoadLE16(p, 24);
    g = r;
    return true;
  }
  if (!Int13Enabled) return false;
  uint32_t regs[7];
  if (!BiosDiskService(0x08, drive, regs)) return false;
  // The legacy query returns maxima: sectors per track in CL bits 0-5, the cylinder's high two
  // bits in CL bits 6-7 and its low byte in CH, and the last head number in DH.
  const uint32_t cl = regs[2] & 0xFF, ch = (regs[2] >> 8) & 0xFF, dh = (regs[1] >> 8) & 0xFF;
  const uint32_t spt = cl & 0x3F;
  // Zero sectors per track means the answer is not usable.
  if (spt == 0) return false;
  TDiskGeometry r;
  // Drives 0 and 1 are floppies; every drive below 128 counts as removable.
  r.MediaKind = drive <= 1 ? 1 : 2;
  r.Removable = 1;
  r.Heads = dh + 1;
  // Example: CL 0xFF, CH 0xFF and DH 0xFE give 63 sectors, (0xFF | 0x300) + 1 = 1024 cylinders and
  // 255 heads, so 1024 × 255 × 63 = 16450560 sectors.
  r.Cylinders = (ch | ((cl & 0xC0) << 2)) + 1;
  r.SectorsPerTrack = spt;
  r.BytesPerSector = 512;
  r.TotalSectors = r.Cylinders * r.Heads * r.SectorsPerTrack;
  g = r;
  return true;
}

}  // namespace

// A zero count succeeds at once without opening anything or touching the buffer; the path is
// chosen on every call.
bool ReadPhysicalSectors(uint8_t drive, uint32_t sector, uint16_t count, bool PromptOnError, void* buffer) {
  if (count == 0) return true;
  auto* out = static_cast<uint8_t*>(buffer);
  return IsWindowsNT() ? ReadNative(drive, sector, count, PromptOnError, out)
                       : Read9x(drive, sector, count, PromptOnError, out);
}

bool GetPhysicalGeometry(uint8_t drive, TDiskGeometry& geometry) {
  return IsWindowsNT() ? GeometryNative(drive, geometry) : Geometry9x(drive, geometry);
}

// Resetting the drive to -1 makes the next read open again, even for the same drive.
void ClosePhysicalHandle() {
  g_disk.Close();
  g_diskDrive = -1;
}

}  // namespace pelmore
