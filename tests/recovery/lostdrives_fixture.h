// The fixture of the lost-drive search tests: devices over image files in a
// temporary folder, the engine installed, a clock that moves on every look.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/scriptedhost.h"
#include "platform/faults.h"
#include "platform/sources.h"
#include "recovery/engine.h"
#include "storage/device.h"
#include "storage/diskaccess.h"
#include "storage/drivelist.h"

namespace pelmore {

// The scripted clock moves one millisecond per look, so the search refreshes (and
// processes messages) every few hundred sectors.
class TTickingHost : public TScriptedHost {
 public:
  uint32_t TickCount() override { return ++Now; }
};

class LostDrivesSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "lostdrives-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
    SetHost(&HostScript);
    platform::SetImagesOnly(true);
    platform::ClearImageFiles();
    platform::ClearReadFaults();
    StartDiskAccess(false);
    CacheEnabled = true;
    ResetReadAheadCache();
    InstallEngine();
  }
  void TearDown() override {
    Drives.Clear();
    Devices.clear();
    StopDiskAccess();
    platform::ClearReadFaults();
    platform::ClearImageFiles();
    CacheEnabled = false;
    SetHost(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }

  // A physical device over an image file; the n-th image added is BIOS disk 128 + n.
  TDevice& AddDevice(const std::string& path, bool partitioned = true) {
    std::string error;
    EXPECT_TRUE(platform::AddImageFile(path, &error)) << error;
    auto d = std::make_unique<TDevice>();
    d->Kind = kDeviceKindPhysical;
    d->DriveNumber = static_cast<uint8_t>(128 + Devices.size());
    d->TotalSectors = static_cast<uint32_t>(std::filesystem::file_size(path) / 512);
    d->BytesPerSector = 512;
    d->PartitionFlags = partitioned ? 1 : 0;
    d->ReadAhead = 4096;
    Devices.push_back(std::move(d));
    return *Devices.back();
  }

  std::vector<TVolumeBase*> Named(const std::string& suffix) const {
    std::vector<TVolumeBase*> found;
    for (int i = 0; i < Drives.Count(); ++i) {
      const std::string& n = Drives.Items(i)->Name;
      if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        found.push_back(Drives.Items(i));
    }
    return found;
  }

  std::string Dir;
  TTickingHost HostScript;
  std::vector<std::unique_ptr<TDevice>> Devices;
  TDriveList Drives;
};

}  // namespace pelmore
