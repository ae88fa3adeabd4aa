// The Windows 9x driver interface, emulated over the same block devices and
// images as the native path: INT13EXT.VXD (BIOS extended disk services),
// VWIN32 (BIOS disk services, absolute disk reads, the generic device IOCTL)
// and INT2F.VXD (CD-ROM sector reads). Packets and registers are laid out as
// the drivers define them; a 32-bit "flat address" in a packet is a handle
// from RegisterFlatBuffer that the driver resolves to the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmore::platform {

using THandle = intptr_t;
constexpr THandle kInvalidHandle = -1;

// Opens a driver by its device path ("\\.\INT13EXT.VXD", "\\.\vwin32",
// "\\.\INT2F.VXD"); kInvalidHandle with LastError() set when it cannot load.
THandle OpenDriver(const std::string& path);
void CloseDriver(THandle handle);
// Unloads a dynamically loaded driver ("\\.\INT13EXT"); true when it was loaded.
bool UnloadDriver(const std::string& path);

// Sends one request; non-zero (true) when the driver carried it out.
bool DeviceIoControl(THandle handle, uint32_t code, void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* returned);

// Flat addresses for packet fields.
uint32_t RegisterFlatBuffer(void* buffer, size_t size);
void UnregisterFlatBuffer(uint32_t address);

class TFlatBuffer {
 public:
  TFlatBuffer(void* buffer, size_t size) : Address(RegisterFlatBuffer(buffer, size)) {}
  ~TFlatBuffer() { UnregisterFlatBuffer(Address); }
  TFlatBuffer(const TFlatBuffer&) = delete;
  TFlatBuffer& operator=(const TFlatBuffer&) = delete;
  uint32_t Address;
};

// VWIN32 request codes.
enum : uint32_t {
  kVwin32DosIoctl = 1,
  kVwin32DosInt25 = 2,
  kVwin32DosInt13 = 4,
  kVwin32DosDriveInfo = 6,
};

// The emulated system's version, for the extended-read test; tests change it.
struct TSystemVersion {
  uint32_t PlatformId = 1;  // 1 = Windows 9x
  uint32_t Major = 4;
  uint32_t Minor = 10;
  std::string ServicePack;
};
TSystemVersion GetSystemVersion();
void SetSystemVersion(const TSystemVersion& version);

// Test hooks: make a driver fail to load, and count what the drivers were asked.
void SetDriverLoadFails(const std::string& path, bool fails);
struct TDriverStats {
  uint32_t ExtReads = 0;     // INT13EXT request 2
  uint32_t ExtParams = 0;    // INT13EXT request 4
  uint32_t Resets = 0;       // INT 13h function 00h
  uint32_t Int25Reads = 0;   // classic absolute reads
  uint32_t Ext7305Reads = 0; // extended absolute reads
  uint32_t CdReads = 0;      // INT2F.VXD request 2
};
TDriverStats& DriverStats();

}  // namespace pelmore::platform
