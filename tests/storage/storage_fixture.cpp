/*
 * Gives each storage test a fresh temporary folder and a platform layer in images-only mode, with
 * no image files, read faults, read trace, system version or driver counts left from an earlier
 * test, and puts the same back on tear-down. Tests build pattern images with PatternImage,
 * register them with Add, and call TraceReads before the reads they want to count. The trace
 * closure writes into this fixture's Reads, which is why TearDown clears the trace before the
 * fixture goes away.
 */
#include "storage_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace storagetest {

using namespace pelmore;

void StorageTest::SetUp() {
  std::string tmpl = ::testing::TempDir() + "storage-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable string, and
  // Dir is taken from it only after the call succeeds.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  Dir = tmpl;
  SetHost(&HostScript);
  platform::SetSystemRoots("", "", "", "");
  platform::SetImagesOnly(true);
  platform::ClearImageFiles();
  platform::ClearReadFaults();
  platform::SetReadTrace({});
  platform::SetSystemVersion({});
  platform::DriverStats() = {};
  // Every test starts on the path StartDiskAccess(false) selects; the 9x tests switch over with
  // StartDiskAccess(true) in their own SetUp.
  StartDiskAccess(false);
  Int13Enabled = Int13ExtEnabled = Int25Enabled = true;
  CacheEnabled = false;
  ResetReadAheadCache();
}

void StorageTest::TearDown() {
  StopDiskAccess();
  platform::SetReadTrace({});
  platform::ClearReadFaults();
  platform::ClearImageFiles();
  platform::SetSystemRoots("", "", "", "");
  platform::SetImagesOnly(true);
  // Lifts every driver-load failure a test may have injected, so none carries into the next test's
  // StartDiskAccess.
  for (const char* name : {"\\\\.\\INT13EXT.VXD", "\\\\.\\vwin32", "\\\\.\\INT2F.VXD"})
    platform::SetDriverLoadFails(name, false);
  StartDiskAccess(false);
  SetHost(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

std::string StorageTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = Dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string StorageTest::PatternImage(const std::string& name, uint32_t sectors) {
  // Each sector's number is stored little-endian in every 4-byte word: sector 258 (0x102) holds 02
  // 01 00 00 in each word, and PatternWord reads 258 back.
  std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * 512);
  for (uint32_t s = 0; s < sectors; ++s) {
    for (size_t w = 0; w < 512; w += 4) {
      uint8_t* p = &bytes[static_cast<size_t>(s) * 512 + w];
      p[0] = static_cast<uint8_t>(s);
      p[1] = static_cast<uint8_t>(s >> 8);
      p[2] = static_cast<uint8_t>(s >> 16);
      p[3] = static_cast<uint8_t>(s >> 24);
    }
  }
  return WriteFile(name, bytes);
}

void StorageTest::Add(const std::string& path, platform::TImageOptions options) {
  std::string error;
  ASSERT_TRUE(platform::AddImageFile(path, &error, options)) << error;
}

void StorageTest::TraceReads() {
  Reads.clear();
  // The closure captures this, so it must not outlive the fixture; TraceReads clears Reads first
  // so earlier reads are not counted.
  platform::SetReadTrace([this](const std::string& path, uint64_t position, size_t length) {
    Reads.push_back({path, position, length});
  });
}

}  // namespace storagetest
