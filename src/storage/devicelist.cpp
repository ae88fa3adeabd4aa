/*
 * Builds and owns the machine's sector devices. Detect probes BIOS numbers 0..255, then letters
 * 1..26, and keeps a letter only when its file system name contains "FAT". It fills a TDevice from
 * the reported geometry, appends it through Add and calibrates its read-ahead at once. Names are
 * assigned only after both scans.
 */
#include "storage/devicelist.h"

#include <algorithm>
#include <cctype>

#include "foundation/debuglog.h"
#include "foundation/helpers.h"
#include "foundation/host.h"
#include "foundation/statusmodel.h"
#include "platform/sources.h"
#include "storage/ldiskio.h"
#include "storage/pdiskio.h"

namespace pelmore {

void TDeviceList::Clear() { Devices.clear(); }

TDevice* TDeviceList::Items(int index) const {
  // An index out of range gives null, so GetDeviceName returns an empty string for it.
  if (index < 0 || index >= Count()) return nullptr;
  return Devices[static_cast<size_t>(index)].get();
}

int TDeviceList::IndexOf(const TDevice* device) const {
  for (size_t i = 0; i < Devices.size(); ++i) {
    if (Devices[i].get() == device) return static_cast<int>(i);
  }
  return -1;
}

TDevice* TDeviceList::Add(std::unique_ptr<TDevice> device) {
  if (!device) return nullptr;
  Devices.push_back(std::move(device));
  return Devices.back().get();
}

std::string FormatDeviceSize(uint32_t totalSectors) {
  // Megabytes of 512-byte sectors, whatever the sector size; the test is made
  // before rounding, so 2047999 sectors show as 1000.00 MB.
  const double megabytes = static_cast<double>(totalSectors) / 2048.0;
  if (megabytes < 1000.0) return "   (" + FormatFloat2(megabytes) + " MB)";
  // Example: 78156288 sectors are 38162.25 MB, which is not below 1000, so the result is 38162.25
  // / 1024 and shows as "   (37.27 GB)".
  return "   (" + FormatFloat2(megabytes / 1024.0) + " GB)";
}

std::string TDeviceList::GetDeviceName(int index, bool withSize) const {
  const TDevice* d = Items(index);
  if (!d) return {};
  std::string name;
  if (d->Kind == kDeviceKindPhysical) {
    switch (d->MediaType) {
      case 1: name = "floppy disk #"; break;
      case 2: name = "removable disk #"; break;
      case 3: name = "fixed disk #"; break;
      case 5: name = "CD-ROM #"; break;
      default: name = "unknown disk #"; break;
    }
    // The number shown is the position in the list plus one, not the BIOS number, so the first
    // disk found is always "#1".
    name += std::to_string(index + 1);
  } else if (d->Kind == kDeviceKindLogical) {
    name = "Windows drive ";
    // Letter index 1 plus 64 is 'A', so 3 gives "C:".
    name += static_cast<char>(d->DriveNumber + 64);
    name += ":";
  } else {
    return {};
  }
  if (withSize) name += FormatDeviceSize(d->TotalSectors);
  return name;
}

void TDeviceList::Detect(TStatusDialog* dialog) {
  LogMessage("detect devices...", 1);
  platform::RefreshSources();
  // The range covers every uint8_t drive number. A number whose geometry query fails is skipped.
  for (int n = 0; n <= 255; ++n) {
    if (dialog) dialog->SetTexts("Scanning drives", "Checking BIOS drive " + std::to_string(n), "Please wait...", "", "");
    Host().ProcessMessages();
    TDiskGeometry g;
    if (!GetPhysicalGeometry(static_cast<uint8_t>(n), g)) continue;
    auto d = std::make_unique<TDevice>();
    d->Kind = kDeviceKindPhysical;
    d->DriveNumber = static_cast<uint8_t>(n);
    // Only MediaKind 1 (floppy) is marked as having no partition table. A kind above 3 leaves
    // MediaType at 0 (unknown).
    d->PartitionFlags = g.MediaKind != 1 ? 1 : 0;
    if (g.MediaKind <= 3) d->MediaType = static_cast<uint8_t>(g.MediaKind);
    d->MediaFlags = (g.Removable & 1) ? 1 : 0;
    d->TotalSectors = g.TotalSectors;
    d->BytesPerSector = static_cast<uint16_t>(g.BytesPerSector);
    TDevice* p = Add(std::move(d));
    // Calibration runs on the stored device. It switches the device's cache off and times
    // single-sector reads to set ReadAhead.
    p->CalibrateReadAhead();
  }
  for (int letter = 1; letter <= 26; ++letter) {
    TDiskGeometry g;
    if (!GetLogicalGeometry(static_cast<uint8_t>(letter), g)) continue;
    const std::string root = std::string(1, static_cast<char>(letter + 64)) + ":\\";
    if (dialog) dialog->SetTexts("Scanning drives", "Checking Windows drive " + root, "Please wait...", "", "");
    Host().ProcessMessages();
    std::string label, fileSystem;
    if (!platform::GetVolumeInformation(static_cast<uint8_t>(letter), label, fileSystem)) continue;
    // Upper-casing lets a lower-case name such as "fat32" pass the "FAT" test.
    std::transform(fileSystem.begin(), fileSystem.end(), fileSystem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (fileSystem.find("FAT") == std::string::npos) continue;
    auto d = std::make_unique<TDevice>();
    d->Kind = kDeviceKindLogical;
    d->DriveNumber = static_cast<uint8_t>(letter);
    d->PartitionFlags = 0;
    const uint32_t type = platform::GetDriveType(static_cast<uint8_t>(letter));
    if (type >= 2 && type <= 6) d->MediaType = static_cast<uint8_t>(type);
    d->MediaFlags = (g.Removable & 1) ? 1 : 0;
    d->TotalSectors = g.TotalSectors;
    d->BytesPerSector = static_cast<uint16_t>(g.BytesPerSector);
    TDevice* p = Add(std::move(d));
    p->CalibrateReadAhead();
  }
  // Names wait until both loops finish because GetDeviceName looks the device up by its final list
  // index.
  for (int i = 0; i < Count(); ++i) Devices[static_cast<size_t>(i)]->Name = GetDeviceName(i, true);
}

}  // namespace pelmore
