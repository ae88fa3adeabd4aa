// Corrupted volumes: whatever the boot sector, FAT or folders hold, opening and
// walking them ends, and nothing is read outside a buffer (the sanitizer build
// checks the latter).
#include <gtest/gtest.h>

#include <random>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "memdrive.h"

using namespace pelmore;
using fatfs_test::ExerciseVolume;
using fatfs_test::TMemDrive;

namespace {

fatimg::Volume Populated(fatimg::FatType type, uint32_t clusters) {
  fatimg::VolumeParams volParams;
  volParams.type = type;
  volParams.clusterCount = clusters;
  fatimg::Volume vol(volParams);
  vol.AddFolder("/DIR");
  vol.AddFolder("/DIR/SUB");
  fatimg::FileOptions frag;
  frag.placement = fatimg::Placement::Fragmented;
  vol.AddFile("/DIR/SUB/Long file name.bin", fatimg::PatternBytes(5000, 1), frag);
  vol.AddFile("/DIR/B.TXT", "b");
  vol.AddFile("/GONE.BIN", fatimg::PatternBytes(3000, 2));
  vol.Delete("/GONE.BIN");
  vol.AddFolder("/OLD");
  vol.AddFile("/OLD/X.TXT", "x");
  vol.Delete("/OLD");
  return vol;
}

// A drive over the pristine image whose first `sectors` sectors are private copies.
std::unique_ptr<TMemDrive> Scratch(const std::vector<uint8_t>& pristine, std::initializer_list<uint64_t> starts) {
  auto drive = std::make_unique<TMemDrive>(&pristine, 512);
  for (uint64_t start : starts)
    for (uint32_t s = 0; s < 2; ++s) {
      const uint64_t at = start + s * 512u;
      drive->Overlay[static_cast<uint32_t>(at / 512)] =
          std::vector<uint8_t>(pristine.begin() + static_cast<long>(at), pristine.begin() + static_cast<long>(at) + 512);
    }
  return drive;
}

void Patch(std::vector<uint8_t>& b, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

TEST(BadInput, CorruptedBootSectorFields) {
  struct Field { const char* name; size_t at; int width; };
  const Field fields[] = {{"bytes per sector", 0x0B, 2}, {"sectors per cluster", 0x0D, 1},
                          {"reserved", 0x0E, 2},         {"FATs", 0x10, 1},
                          {"root entries", 0x11, 2},     {"total16", 0x13, 2},
                          {"FAT size16", 0x16, 2},       {"total32", 0x20, 4},
                          {"FAT size32", 0x24, 4},       {"root cluster", 0x2C, 4}};
  const uint64_t values[] = {0, 1, 3, 0x80, 0xFF, 0x1000, 0xFFFF, 0xFFFFFFFF, 0x0FFFFFFF};
  for (auto type : {fatimg::FatType::Fat12, fatimg::FatType::Fat16, fatimg::FatType::Fat32}) {
    const auto vol = Populated(type, type == fatimg::FatType::Fat32 ? 66000 : type == fatimg::FatType::Fat16 ? 5000 : 300);
    const auto pristine = vol.Bytes();
    {
      TMemDrive drive(&pristine, 512);
      EXPECT_GE(ExerciseVolume(drive), 6u);  // the intact volume shows its entries
    }
    for (const Field& f : fields) {
      for (uint64_t v : values) {
        auto drive = Scratch(pristine, {0});
        Patch(drive->Overlay[0], f.at, v, f.width);
        ExerciseVolume(*drive);
        if (f.at == 0x0B && v == 0) {
          EXPECT_FALSE(drive->ParseBootSector(drive->BootRecord, true));
        }
      }
    }
  }
}

TEST(BadInput, RandomBootSectorsFatsAndFolders) {
  std::mt19937 random(1234);
  for (auto type : {fatimg::FatType::Fat12, fatimg::FatType::Fat16, fatimg::FatType::Fat32}) {
    const auto vol = Populated(type, type == fatimg::FatType::Fat32 ? 66000 : type == fatimg::FatType::Fat16 ? 5000 : 300);
    const auto pristine = vol.Bytes();
    const uint64_t fatStart = static_cast<uint64_t>(vol.FatStartSector(0)) * 512;
    const uint64_t rootStart = static_cast<uint64_t>(vol.RootDirSector()) * 512;
    for (int round = 0; round < 30; ++round) {
      auto drive = Scratch(pristine, {0, fatStart, rootStart});
      // Scribble over the boot sector, the first FAT sectors and the root folder.
      for (uint64_t base : {uint64_t{0}, fatStart, rootStart}) {
        const int writes = static_cast<int>(random() % 40);
        for (int i = 0; i < writes; ++i) {
          const uint64_t at = base + random() % 1024;
          drive->Overlay[static_cast<uint32_t>(at / 512)][at % 512] = static_cast<uint8_t>(random());
        }
      }
      ExerciseVolume(*drive);
    }
  }
}

TEST(BadInput, FatFullOfLoopsAndCrossLinks) {
  auto vol = Populated(fatimg::FatType::Fat16, 5000);
  // Every cluster links to one of the first few: loops and cross-links everywhere.
  for (uint32_t c = 2; c < 5002; ++c) vol.SetFat(c, 2 + (c * 7) % 5);
  const auto bytes = vol.Bytes();
  TMemDrive drive(&bytes, 512);
  // The root's own entries (fixed area) are still all there; the chains lead nowhere sane.
  EXPECT_GE(ExerciseVolume(drive), 3u);
  EXPECT_EQ(drive.FATCopy, 1);
}
