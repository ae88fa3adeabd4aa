/*
 * Reads sectors and geometry of logical drives by letter index, choosing a path on each call. The
 * native path opens the volume as a file. The Windows 9x path goes through the VWIN32 and INT2F
 * driver handles that StartLogicalAccess opens. The native path caches one open volume with its
 * geometry and sector shift; it reopens them when another drive is asked for, and
 * CloseLogicalHandle drops them. On the 9x path a drive that INT2F reports as a CD-ROM is read one
 * 2048-byte block at a time, with an Abort/Retry/Ignore prompt on error. Other drives go through a
 * register packet passed to VWIN32.
 */
#include "storage/ldiskio.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/helpers.h"
#include "foundation/host.h"
#include "platform/rawfile.h"
#include "platform/sources.h"
#include "platform/vxd.h"
#include "storage/diskstate.h"

namespace pelmore {

// When false, every 9x read and geometry query of a non-CD drive fails.
bool Int25Enabled = true;
bool ExtendedReadAvailable = false;

namespace detail {

platform::THandle Vwin32Driver = platform::kInvalidHandle;
platform::THandle Int2fDriver = platform::kInvalidHandle;

// ExtendedReadAvailable is cleared first, so the native path, which returns at once, never keeps a
// value from an earlier 9x start. A driver that fails to open leaves its handle invalid after a
// warning. With INT2F missing, no drive counts as a CD-ROM.
void StartLogicalAccess(bool win9x) {
  ExtendedReadAvailable = false;
  if (!win9x) return;
  const platform::TSystemVersion v = platform::GetSystemVersion();
  ExtendedReadAvailable = ComputeExtendedReadAvailable(v.PlatformId, v.Major, v.Minor, v.ServicePack.c_str());
  Vwin32Driver = platform::OpenDriver("\\\\.\\vwin32");
  if (Vwin32Driver == platform::kInvalidHandle)
    Host().MessageBox(TMsgKind::Warning, TMsgButtons::OK, "Error loading \"VWIN32.VXD (INT25/26)\"", "Error");
  Int2fDriver = platform::OpenDriver("\\\\.\\INT2F.VXD");
  if (Int2fDriver == platform::kInvalidHandle)
    Host().MessageBox(TMsgKind::Warning, TMsgButtons::OK, "Error loading \"INT2F.VXD\" (MSCDEX/CDFS)", "Error");
}

void StopLogicalAccess() {
  CloseLogicalHandle();
  if (Vwin32Driver != platform::kInvalidHandle) platform::CloseDriver(Vwin32Driver);
  if (Int2fDriver != platform::kInvalidHandle) platform::CloseDriver(Int2fDriver);
  // The handles are reset to invalid, so a second stop closes nothing twice.
  Vwin32Driver = Int2fDriver = platform::kInvalidHandle;
}

}  // namespace detail

namespace {

constexpr size_t kTransferBytes = 65536;  // the largest chunk of one read
platform::TRawFile g_volume;
// -1 means no volume is cached, so the next native read opens one.
int g_volumeDrive = -1;
TDiskGeometry g_volumeGeometry;
bool g_volumeGeometryValid = false;
// log2 of the cached volume's sector size; 9 stands for 512-byte sectors.
uint32_t g_shift = 9;

constexpr uint32_t kDriveCdRom = 5;

bool GeometryNative(uint8_t drive, TDiskGeometry& g) {
  const platform::TSource* s = platform::LogicalSource(drive);
  return s != nullptr &&
         detail::SourceGeometry(*s, platform::GetDriveType(drive) == kDriveCdRom, g);
}

// The handle is reopened only when the drive changes or the handle is closed, and geometry is
// fetched once per open. If geometry cannot be had, the open handle stays cached, and every read
// of that drive fails until another drive is read or CloseLogicalHandle runs.
bool ReadNative(uint8_t drive, uint32_t sector, uint16_t count, uint8_t* out) {
  if (g_volumeDrive != drive || !g_volume.IsOpen()) {
    g_volume.Close();
    g_volumeDrive = drive;
    g_volumeGeometryValid = false;
    const platform::TSource* s = platform::LogicalSource(drive);
    if (!s) {
      platform::SetLastError(ENODEV);
      return false;
    }
    if (!g_volume.Open(s->Path)) return false;
    if (GeometryNative(drive, g_volumeGeometry) && g_volumeGeometry.BytesPerSector >= 1) {
      g_volumeGeometryValid = true;
      // 2048-byte sectors give lround(log2 2048) = 11, so sector 10 seeks to byte 20480.
      g_shift = static_cast<uint32_t>(std::lround(std::log2(g_volumeGeometry.BytesPerSector)));
    }
  }
  if (!g_volumeGeometryValid) return false;
  const uint32_t bps = g_volumeGeometry.BytesPerSector;
  if (!g_volume.Seek(static_cast<uint64_t>(sector) << g_shift)) return false;
  size_t remaining = static_cast<size_t>(count) * bps;
  // A chunk is 128 sectors capped at 64 KiB: 512-byte sectors give exactly 65536 bytes, while
  // 2048-byte sectors give 262144, which is cut to 65536 (32 sectors).
  size_t limit = static_cast<size_t>(128) * bps;
  if (limit > kTransferBytes) limit = kTransferBytes;
  // Only a run longer than one chunk tries the single whole read first; if it fails, the chunk
  // loop reads the same run from the same position.
  if (remaining > limit && detail::ReadWholeRun(g_volume, out, remaining)) return true;
  while (remaining > 0) {
    const size_t n = remaining < limit ? remaining : limit;
    // Straight into the caller's buffer: the bytes a transfer buffer would pass on.
    const int64_t r = g_volume.Read(out, n);
    if (r != static_cast<int64_t>(n)) {
      // A short read with no system error gets EIO so the caller sees a code; a negative result
      // keeps the error the read set.
      if (r >= 0) platform::SetLastError(EIO);
      return false;
    }
    out += n;
    remaining -= n;
  }
  return true;
}

bool IsCdRom9x(uint8_t drive) {
  if (detail::Int2fDriver == platform::kInvalidHandle) return false;
  // The driver takes the zero-based drive (A: = 0) and answers 1 for a CD-ROM.
  uint8_t in = static_cast<uint8_t>(drive - 1), out = 0;
  uint32_t returned = 0;
  return platform::DeviceIoControl(detail::Int2fDriver, 1, &in, 1, &out, 1, &returned) && out == 1;
}

bool ReadCdRom9x(uint8_t drive, uint32_t sector, uint16_t count, uint8_t* out) {
  // The bounce buffer and its flat mapping are static, built once and shared by every call.
  static uint8_t cdBuffer[2048];
  static platform::TFlatBuffer flat(cdBuffer, sizeof cdBuffer);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t packet[10] = {};
    // Packet: byte 0 is the zero-based drive, bytes 1–4 the block, byte 5 a count of one, and
    // bytes 6–9 the flat buffer address.
    packet[0] = static_cast<uint8_t>(drive - 1);
    StoreLE32(std::span<uint8_t>(packet), 1, sector + i);
    packet[5] = 1;
    StoreLE32(std::span<uint8_t>(packet), 6, flat.Address);
    uint32_t returned = 0;
    bool ok = platform::DeviceIoControl(detail::Int2fDriver, 2, packet, 10, nullptr, 0, &returned);
    // Retry repeats the same block until it succeeds or the user picks Abort or Ignore. Ignore
    // zero-fills the block, so the caller gets 2048 zero bytes for it and reading goes on. The
    // message shows the call's first sector and count, not the failing block.
    while (!ok) {
      const std::string caption = "MSCDEX/CDFS CD-ROM read error " + std::to_string(platform::LastError());
      const std::string text = "Error reading sector, \r\ndrv:" + std::to_string(drive) + " LBA:" +
                               std::to_string(sector) + " blocks:" + std::to_string(count) +
                               "\r\n\r\n" + " Abort, Retry or Ignore?";
      const auto answer = detail::AskReadError(text, caption);
      if (answer == detail::TReadAnswer::Abort) break;
      if (answer == detail::TReadAnswer::Ignore) {
        std::memset(cdBuffer, 0, sizeof cdBuffer);
        ok = true;
        break;
      }
      ok = platform::DeviceIoControl(detail::Int2fDriver, 2, packet, 10, nullptr, 0, &returned);
    }
    if (!ok) return false;
    // The caller's buffer must hold count × 2048 bytes.
    std::memcpy(out + static_cast<size_t>(i) * 2048, cdBuffer, 2048);
  }
  return true;
}

// Seven registers travel as little-endian dwords in the kEbx…kFlags order, in and out through the
// same packet. Success needs both the ioctl and a clear bit 0 in the returned flags dword.
bool Vwin32Call(uint32_t code, uint32_t regs[7]) {
  uint8_t packet[28];
  for (int i = 0; i < 7; ++i) StoreLE32(std::span<uint8_t>(packet), static_cast<size_t>(i) * 4, regs[i]);
  uint32_t returned = 0;
  const bool ok = platform::DeviceIoControl(detail::Vwin32Driver, code, packet, 28, packet, 28, &returned);
  for (int i = 0; i < 7; ++i) regs[i] = LoadLE32(std::span<const uint8_t>(packet), static_cast<size_t>(i) * 4);
  return ok && (regs[6] & 1) == 0;
}

enum { kEbx = 0, kEdx = 1, kEcx = 2, kEax = 3, kEdi = 4, kEsi = 5, kFlags = 6 };

bool Read9x(uint8_t drive, uint32_t sector, uint16_t count, uint8_t* out) {
  if (IsCdRom9x(drive)) return ReadCdRom9x(drive, sector, count, out);
  if (!Int25Enabled) return false;
  const platform::TSource* s = platform::LogicalSource(drive);
  // The data size uses the drive's sector size, or 512 when LogicalSource has none.
  const size_t bytes = static_cast<size_t>(count) * (s ? s->SectorSize : 512);
  platform::TFlatBuffer data(out, bytes);
  uint8_t block[10] = {};
  // The 10-byte block holds the start sector, the count and the data address; EBX points at it in
  // both forms of the call.
  StoreLE32(std::span<uint8_t>(block), 0, sector);
  StoreLE16(std::span<uint8_t>(block), 4, count);
  StoreLE32(std::span<uint8_t>(block), 6, data.Address);
  platform::TFlatBuffer flatBlock(block, sizeof block);
  uint32_t regs[7] = {};
  regs[kEbx] = flatBlock.Address;
  // The extended form takes the one-based drive in EDX; the older form takes the zero-based drive
  // in EAX.
  if (ExtendedReadAvailable) {
    regs[kEax] = 0x7305;
    regs[kEcx] = 0xFFFFFFFF;
    regs[kEdx] = drive;
    regs[kEsi] = 0;  // read
    return Vwin32Call(platform::kVwin32DosDriveInfo, regs);
  }
  regs[kEax] = static_cast<uint32_t>(drive - 1);
  regs[kEcx] = 0xFFFF;
  return Vwin32Call(platform::kVwin32DosInt25, regs);
}

bool Geometry9x(uint8_t drive, TDiskGeometry& g) {
  if (IsCdRom9x(drive)) {
    TDiskGeometry r;
    // A CD-ROM reports only kind 4, removable and 2048-byte sectors; its other fields keep their
    // defaults.
    r.MediaKind = 4;
    r.Removable = 1;
    r.BytesPerSector = 2048;
    g = r;
    return true;
  }
  if (!Int25Enabled) return false;
  uint8_t params[64] = {};  // special functions 0
  platform::TFlatBuffer flat(params, sizeof params);
  uint32_t regs[7] = {};
  regs[kEax] = 0x440D;
  regs[kEbx] = drive;
  regs[kEcx] = 0x0860;
  regs[kEdx] = flat.Address;
  // Flags bit 0 is preset, so a call that leaves the flags untouched counts as a failure in
  // Vwin32Call.
  regs[kFlags] = 1;
  if (!Vwin32Call(platform::kVwin32DosIoctl, regs)) return false;
  const std::span<const uint8_t> p(params);
  const uint8_t type = params[1];
  const bool fixedMedium = (LoadLE16(p, 2) & 1) != 0;
  TDiskGeometry r;
  r.Removable = fixedMedium ? 0 : 1;
  r.Cylinders = LoadLE16(p, 4);
  r.BytesPerSector = LoadLE16(p, 7);
  r.SectorsPerTrack = LoadLE16(p, 20);
  r.Heads = LoadLE16(p, 22);
  // Example: 1024 cylinders × 255 heads × 63 sectors give 16450560. The product is formed in the
  // geometry fields' own type.
  r.TotalSectors = r.Cylinders * r.Heads * r.SectorsPerTrack;
  // Type 5 alone gives kind 3, types 6 and 9 give 2 only when removable, and unlisted types give
  // 0.
  switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: r.MediaKind = 1; break;
    case 5: r.MediaKind = 3; break;
    case 6: case 9: r.MediaKind = fixedMedium ? 0 : 2; break;
    default: r.MediaKind = 0; break;
  }
  g = r;
  return true;
}

}  // namespace

bool ComputeExtendedReadAvailable(uint32_t platformId, uint32_t major, uint32_t minor, const char* servicePack) {
  // Only platform id 1 qualifies. Major 4 or more with a nonzero minor passes at once; otherwise
  // only 4.0 with service-pack text "B" passes after trimming spaces. So 4.10 passes, 4.0 with " B
  // " passes, and 5.0 fails.
  if (platformId != 1) return false;
  if (major >= 4 && minor != 0) return true;
  // A null service-pack pointer is treated as empty text.
  std::string sp = servicePack ? servicePack : "";
  const auto first = sp.find_first_not_of(' ');
  const auto last = sp.find_last_not_of(' ');
  // Text made only of spaces trims to empty, because find_first_not_of returns npos.
  sp = first == std::string::npos ? "" : sp.substr(first, last - first + 1);
  return major == 4 && minor == 0 && sp == "B";
}

bool ReadLogicalSectors(uint8_t drive, uint32_t sector, uint16_t count, void* buffer) {
  // A zero count succeeds without touching the buffer or choosing a path.
  if (count == 0) return true;
  auto* out = static_cast<uint8_t*>(buffer);
  return IsWindowsNT() ? ReadNative(drive, sector, count, out) : Read9x(drive, sector, count, out);
}

bool GetLogicalGeometry(uint8_t drive, TDiskGeometry& geometry) {
  // Drive indexes run from 1 to 26; anything else fails before either path is tried.
  if (drive < 1 || drive > 26) return false;
  return IsWindowsNT() ? GeometryNative(drive, geometry) : Geometry9x(drive, geometry);
}

// After this, the next native read reopens the volume and fetches its geometry again.
void CloseLogicalHandle() {
  g_volume.Close();
  g_volumeDrive = -1;
  g_volumeGeometryValid = false;
}

}  // namespace pelmore
