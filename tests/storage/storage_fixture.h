// Shared set-up of the storage tests: a private temporary folder, the machine's
// own disks left out, every process-wide switch back at its start value, and a
// scripted host that answers boxes and keeps the clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/scriptedhost.h"
#include "foundation/statusmodel.h"
#include "platform/faults.h"
#include "platform/rawfile.h"
#include "platform/sources.h"
#include "platform/vxd.h"
#include "storage/device.h"
#include "storage/diskaccess.h"
#include "storage/ldiskio.h"
#include "storage/pdiskio.h"

namespace storagetest {

// Every 512-byte unit of a pattern image holds its own number in each 4-byte word.
inline uint32_t PatternWord(const uint8_t* sector) {
  return static_cast<uint32_t>(sector[0]) | (static_cast<uint32_t>(sector[1]) << 8) |
         (static_cast<uint32_t>(sector[2]) << 16) | (static_cast<uint32_t>(sector[3]) << 24);
}

struct TRead {
  std::string Path;
  uint64_t Position;
  size_t Length;
};

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a pattern image of `sectors` 512-byte units and returns its path.
  std::string PatternImage(const std::string& name, uint32_t sectors);
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
  // Adds an image and expects success.
  void Add(const std::string& path, pelmore::platform::TImageOptions options = {});
  // Records the reads that reach any file from now on.
  void TraceReads();

  std::string Dir;
  pelmore::TScriptedHost HostScript;
  std::vector<TRead> Reads;
};

}  // namespace storagetest
