// TDeviceList: the sector devices of the machine (physical disks by BIOS
// number, then logical drives by letter) and their display names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/device.h"

namespace pelmore {

class TStatusDialog;

class TDeviceList {
 public:
  TDeviceList() = default;
  ~TDeviceList() { Clear(); }
  TDeviceList(const TDeviceList&) = delete;
  TDeviceList& operator=(const TDeviceList&) = delete;

  void Clear();
  int Count() const { return static_cast<int>(Devices.size()); }
  TDevice* Items(int index) const;
  int IndexOf(const TDevice* device) const;
  std::string GetDeviceName(int index, bool withSize) const;
  // Probes BIOS drives 0..255 and letters A..Z and appends what answers; the
  // dialog (already set up and shown by the caller) gets the progress texts.
  void Detect(TStatusDialog* dialog);
  // Appends a device made by the caller (tests, tools); returns it.
  TDevice* Add(std::unique_ptr<TDevice> device);

 private:
  std::vector<std::unique_ptr<TDevice>> Devices;
};

// The size part of a device name: "   (1.41 MB)" or "   (37.27 GB)", in the
// user's decimal separator.
std::string FormatDeviceSize(uint32_t totalSectors);

}  // namespace pelmore
