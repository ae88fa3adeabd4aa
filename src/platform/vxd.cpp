/*
 * Emulates three Windows 9x disk drivers over the sources numbered by PhysicalSource and
 * LogicalSource. OpenDriver maps a device path to a fixed handle, and DeviceIoControl routes each
 * request by that handle to Int13Ext, Vwin32 or Int2f. All of them share one lazily made state:
 * the flat-buffer table that turns 32-bit packet addresses back into caller buffers, the load
 * flags, test counters and one open file that ReadSource reuses. A caller registers its buffers
 * before sending a packet that names them, and unregisters them afterwards.
 */
#include "platform/vxd.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

#include "foundation/helpers.h"
#include "platform/rawfile.h"
#include "platform/sources.h"

namespace pelmore::platform {

namespace {

// Handles that OpenDriver returns; DeviceIoControl switches on them, and they stay clear of
// kInvalidHandle.
enum : THandle { kInt13Ext = 1, kVwin32 = 2, kInt2f = 3 };

// One registered buffer; a null Buffer marks a free slot.
struct TFlatEntry {
  uint32_t Address = 0;
  void* Buffer = nullptr;
  size_t Size = 0;
};

struct TVxdState {
  // Thirty-two slots, so at most 32 buffers are registered at once.
  std::array<TFlatEntry, 32> Flat{};
  // Next address handed out; each registration moves it on by 0x1000.
  uint32_t NextAddress = 0x00410000;
  bool Int13ExtLoaded = false;
  std::set<std::string> LoadFails;
  TSystemVersion Version;
  TDriverStats Stats;
  TRawFile File;  // the source the drivers last read, kept open
};

// Function-local static, made on first use and shared by every function here.
TVxdState& St() {
  static TVxdState s;
  return s;
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Only the exact registered address resolves, not one inside a buffer; a buffer too small gives
// null just like an unknown address, e.g. a 512-byte buffer asked for 1024 bytes.
void* Resolve(uint32_t address, size_t needed) {
  for (const auto& e : St().Flat) {
    if (e.Buffer && e.Address == address) return e.Size >= needed ? e.Buffer : nullptr;
  }
  return nullptr;
}

// Reads `bytes` at `position` of a source into `out`; a short read fails.
bool ReadSource(const TSource* s, uint64_t position, void* out, size_t bytes) {
  if (!s) {
    SetLastError(ENODEV);
    return false;
  }
  auto& f = St().File;
  // Reopening only when the path changes keeps the last source open across requests until
  // UnloadDriver closes it.
  if (!f.IsOpen() || f.Path() != s->Path) {
    if (!f.Open(s->Path)) return false;
  }
  const int64_t r = f.ReadAt(position, out, bytes);
  if (r < 0) return false;
  // A read cut short, such as one past the end of an image, is reported as EIO.
  if (static_cast<size_t>(r) != bytes) {
    SetLastError(EIO);
    return false;
  }
  return true;
}

// Register packet: EBX, EDX, ECX, EAX, EDI, ESI, Flags.
struct TRegs {
  // Field order matches the packet offsets 0 to 24, 28 bytes in all, which is why Vwin32 wants 28
  // bytes in and out.
  uint32_t Ebx, Edx, Ecx, Eax, Edi, Esi, Flags;
};
TRegs LoadRegs(const uint8_t* p) {
  return {LoadLE32(p), LoadLE32(p + 4), LoadLE32(p + 8), LoadLE32(p + 12), LoadLE32(p + 16), LoadLE32(p + 20), LoadLE32(p + 24)};
}
void StoreRegs(uint8_t* p, const TRegs& r) {
  StoreLE32(p, r.Ebx);
  StoreLE32(p + 4, r.Edx);
  StoreLE32(p + 8, r.Ecx);
  StoreLE32(p + 12, r.Eax);
  StoreLE32(p + 16, r.Edi);
  StoreLE32(p + 20, r.Esi);
  StoreLE32(p + 24, r.Flags);
}

// Packet: byte 0 drive, 1-4 LBA, 5 count, 6-9 flat address, hence 11 bytes. Sectors are 512 bytes
// whatever the source's SectorSize; LBA 10 with count 2 reads 1024 bytes at byte 5120, and count 0
// reads one sector.
bool Int13Ext(uint32_t code, const uint8_t* in, uint32_t inSize) {
  if (inSize < 11) {
    SetLastError(EINVAL);
    return false;
  }
  const uint8_t drive = in[0];
  const TSource* s = PhysicalSource(drive);
  if (code == 2) {
    ++St().Stats.ExtReads;
    const uint32_t lba = LoadLE32(in + 1);
    const uint32_t count = in[5] ? in[5] : 1;
    void* out = Resolve(LoadLE32(in + 6), count * 512u);
    if (!out) {
      SetLastError(EFAULT);
      return false;
    }
    return ReadSource(s, static_cast<uint64_t>(lba) * 512, out, count * 512u);
  }
  if (code == 4) {
    ++St().Stats.ExtParams;
    auto* p = static_cast<uint8_t*>(Resolve(LoadLE32(in + 6), 30));
    // EFAULT when the 30-byte result buffer is not registered, ENODEV when the drive is missing or
    // holds less than one sector.
    if (!p || !s || s->Bytes < 512) {
      SetLastError(p ? ENODEV : EFAULT);
      return false;
    }
    const uint16_t size = LoadLE16(p);
    std::memset(p + 2, 0, 28);
    (void)size;
    StoreLE16(p, 30);
    StoreLE16(p + 2, (s->Removable ? 0x04 : 0) | 0x02);
    StoreLE32(p + 4, static_cast<uint32_t>(s->Cylinders));
    StoreLE32(p + 8, s->Heads);
    StoreLE32(p + 12, s->SectorsPerTrack);
    const uint64_t total = s->Bytes / 512;
    StoreLE32(p + 16, static_cast<uint32_t>(total));
    StoreLE32(p + 20, static_cast<uint32_t>(total >> 32));
    StoreLE16(p + 24, 512);
    return true;
  }
  SetLastError(EINVAL);
  return false;
}

bool Vwin32(uint32_t code, uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
  if (inSize < 28 || !out || outSize < 28) {
    SetLastError(EINVAL);
    return false;
  }
  TRegs r = LoadRegs(in);
  // Returns true even on failure so DeviceIoControl reports 28 bytes; the outcome is carry, bit 0
  // of Flags.
  auto done = [&](bool ok) {
    if (ok) r.Flags &= ~1u;
    else r.Flags |= 1u;
    StoreRegs(out, r);
    return true;  // the call itself went through; carry tells the result
  };
  switch (code) {
    case kVwin32DosInt13: {
      const uint8_t ah = static_cast<uint8_t>(r.Eax >> 8);
      const uint8_t dl = static_cast<uint8_t>(r.Edx);
      const TSource* s = PhysicalSource(dl);
      if (ah == 0x00) {
        ++St().Stats.Resets;
        return done(s != nullptr);
      }
      if (ah == 0x08) {
        if (!s || s->Bytes < 512) {
          // AH = 01h is the status left on failure.
          r.Eax = (r.Eax & 0xFFFF00FF) | 0x0100;
          return done(false);
        }
        // Cylinders 1024 gives last cylinder 0x3FF: CH = 0xFF and CL = 0xC0 | 63 = 0xFF.
        const uint32_t cyl = static_cast<uint32_t>(s->Cylinders ? s->Cylinders - 1 : 0) & 0x3FF;
        const uint32_t cl = (s->SectorsPerTrack & 0x3F) | ((cyl >> 2) & 0xC0);
        r.Ecx = (r.Ecx & 0xFFFF0000) | ((cyl & 0xFF) << 8) | cl;
        // Floppies count the present drives 0 and 1; hard disks always report 1.
        const uint32_t drives = dl < 128 ? (PhysicalSource(0) ? 1 : 0) + (PhysicalSource(1) ? 1 : 0) : 1;
        r.Edx = (r.Edx & 0xFFFF0000) | (((s->Heads - 1) & 0xFF) << 8) | drives;
        // 2880 sectors give type 4 in BL, 5760 give 6, any other size 3.
        const uint32_t type = s->Bytes / 512 == 2880 ? 4 : s->Bytes / 512 == 5760 ? 6 : 3;
        r.Ebx = (r.Ebx & 0xFFFFFF00) | type;
        r.Eax &= 0xFFFF00FF;
        return done(true);
      }
      return done(false);
    }
    case kVwin32DosInt25:
    case kVwin32DosDriveInfo: {
      uint8_t letter;
      if (code == kVwin32DosInt25) {
        ++St().Stats.Int25Reads;
        // AL is zero-based, so 0 becomes letter index 1 (A:).
        letter = static_cast<uint8_t>((r.Eax & 0xFF) + 1);
      } else {
        ++St().Stats.Ext7305Reads;
        // Only AX = 7305h with SI = 0 is served; DL is already a letter index.
        if ((r.Eax & 0xFFFF) != 0x7305 || r.Esi != 0) return done(false);
        letter = static_cast<uint8_t>(r.Edx);
      }
      // Block: 4-byte sector, 2-byte count, 4-byte buffer address, 10 bytes; unlike Int13Ext it
      // uses the source's own sector size.
      const auto* block = static_cast<const uint8_t*>(Resolve(r.Ebx, 10));
      const TSource* s = LogicalSource(letter);
      if (!block || !s || s->CdRom) return done(false);
      const uint32_t sector = LoadLE32(block);
      const uint32_t count = LoadLE16(block + 4);
      const size_t bytes = static_cast<size_t>(count) * s->SectorSize;
      void* buffer = Resolve(LoadLE32(block + 6), bytes);
      if (!buffer) return done(false);
      return done(ReadSource(s, static_cast<uint64_t>(sector) * s->SectorSize, buffer, bytes));
    }
    case kVwin32DosIoctl: {
      // Only AX = 440Dh with CX = 0860h is handled; anything else returns with carry set.
      if ((r.Eax & 0xFFFF) != 0x440D || (r.Ecx & 0xFFFF) != 0x0860) return done(false);
      const TSource* s = LogicalSource(static_cast<uint8_t>(r.Ebx));
      auto* p = static_cast<uint8_t*>(Resolve(r.Edx, 32));
      if (!p || !s || s->CdRom || s->Bytes < s->SectorSize) return done(false);
      const uint64_t sectors = s->Bytes / s->SectorSize;
      uint8_t type = 5;  // fixed disk
      // Floppies: 5760 sectors give 9, 2400 give 1, 1440 give 2, others 7.
      if (s->MediaKind == kMediaFloppy) type = sectors == 5760 ? 9 : sectors == 2400 ? 1 : sectors == 1440 ? 2 : 7;
      p[1] = type;
      StoreLE16(p + 2, s->Removable ? 0 : 1);
      // Cylinders come from the sector count, not the Cylinders field, and are capped at 0xFFFF.
      const uint64_t cyl = sectors / (static_cast<uint64_t>(s->Heads) * s->SectorsPerTrack);
      StoreLE16(p + 4, static_cast<uint32_t>(cyl > 0xFFFF ? 0xFFFF : cyl));
      StoreLE16(p + 7, s->SectorSize);
      StoreLE16(p + 20, s->SectorsPerTrack);
      StoreLE16(p + 22, s->Heads);
      StoreLE32(p + 28, sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sectors));
      return done(true);
    }
    default:
      return done(false);
  }
}

// Code 1 writes 1 to out[0] when the zero-based letter in[0] is a CD-ROM; code 2 reads one
// 2048-byte sector, sector number at in[1], buffer at in[6].
bool Int2f(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
  if (code == 1) {
    if (inSize < 1 || !out || outSize < 1) {
      SetLastError(EINVAL);
      return false;
    }
    const TSource* s = LogicalSource(static_cast<uint8_t>(in[0] + 1));
    out[0] = (s && s->CdRom) ? 1 : 0;
    return true;
  }
  if (code == 2) {
    // Counted before the size check, so rejected calls count too.
    ++St().Stats.CdReads;
    if (inSize < 10) {
      SetLastError(EINVAL);
      return false;
    }
    const TSource* s = LogicalSource(static_cast<uint8_t>(in[0] + 1));
    void* buffer = Resolve(LoadLE32(in + 6), 2048);
    if (!s || !s->CdRom || !buffer) {
      SetLastError(buffer ? ENODEV : EFAULT);
      return false;
    }
    return ReadSource(s, static_cast<uint64_t>(LoadLE32(in + 1)) * 2048, buffer, 2048);
  }
  SetLastError(EINVAL);
  return false;
}

}  // namespace

THandle OpenDriver(const std::string& path) {
  auto& st = St();
  // Upper-casing lets "\\.\vwin32" match; paths marked by SetDriverLoadFails fail with ENOENT
  // first.
  const std::string name = Upper(path);
  if (st.LoadFails.count(name)) {
    SetLastError(ENOENT);
    return kInvalidHandle;
  }
  if (name == "\\\\.\\INT13EXT.VXD") {
    // Only INT13EXT is tracked as loaded; after UnloadDriver its handle gets EBADF.
    st.Int13ExtLoaded = true;
    return kInt13Ext;
  }
  if (name == "\\\\.\\VWIN32") return kVwin32;
  if (name == "\\\\.\\INT2F.VXD") return kInt2f;
  SetLastError(ENOENT);
  return kInvalidHandle;
}

// Handles own nothing, so there is nothing to release.
void CloseDriver(THandle) {}

bool UnloadDriver(const std::string& path) {
  auto& st = St();
  // The unload name has no ".VXD" suffix, unlike the open path.
  if (Upper(path) != "\\\\.\\INT13EXT" || !st.Int13ExtLoaded) return false;
  st.Int13ExtLoaded = false;
  st.File.Close();
  return true;
}

bool DeviceIoControl(THandle handle, uint32_t code, void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* returned) {
  if (returned) *returned = 0;
  auto* i = static_cast<uint8_t*>(in);
  auto* o = static_cast<uint8_t*>(out);
  // A null input with a non-zero size fails without setting the last error.
  if (!i && inSize) return false;
  switch (handle) {
    case kInt13Ext:
      if (!St().Int13ExtLoaded) break;
      return Int13Ext(code, i, inSize);
    case kVwin32:
      if (Vwin32(code, i, inSize, o, outSize)) {
        if (returned) *returned = 28;
        return true;
      }
      return false;
    case kInt2f:
      return Int2f(code, i, inSize, o, outSize);
    default:
      break;
  }
  SetLastError(EBADF);
  return false;
}

uint32_t RegisterFlatBuffer(void* buffer, size_t size) {
  auto& st = St();
  for (auto& e : st.Flat) {
    if (!e.Buffer) {
      e.Buffer = buffer;
      e.Size = size;
      e.Address = st.NextAddress;
      st.NextAddress += 0x1000;
      // If the address wraps past 0xFFFFFFFF it restarts at the base, so 0 is never handed out.
      if (st.NextAddress < 0x00410000) st.NextAddress = 0x00410000;
      return e.Address;
    }
  }
  return 0;  // no slot: the driver sees an invalid address and fails the call
}

void UnregisterFlatBuffer(uint32_t address) {
  // 0 is the no-slot result and never names a registered buffer.
  if (!address) return;
  for (auto& e : St().Flat) {
    if (e.Buffer && e.Address == address) e = TFlatEntry{};
  }
}

TSystemVersion GetSystemVersion() { return St().Version; }
void SetSystemVersion(const TSystemVersion& version) { St().Version = version; }

void SetDriverLoadFails(const std::string& path, bool fails) {
  // Stored upper-cased to match OpenDriver's comparison.
  if (fails) St().LoadFails.insert(Upper(path));
  else St().LoadFails.erase(Upper(path));
}

// A reference, so tests can read and reset the counters.
TDriverStats& DriverStats() { return St().Stats; }

}  // namespace pelmore::platform
