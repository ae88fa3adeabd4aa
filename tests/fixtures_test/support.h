// Shared bits of the builder's tests: temporary paths, an independent reading
// of boot sectors and FAT entries, and the real-tool checks.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/fatimg.h"

namespace fxtest {

inline std::string TempPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string stem = info ? std::string(info->test_suite_name()) + "." + info->name() : "fx";
  for (char& c : stem)
    if (c == '/') c = '_';
  // The process id keeps parallel test processes (ctest -j) apart.
  return ::testing::TempDir() + "fatimg-" + std::to_string(::getpid()) + "-" + stem + "-" + name;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// `length` bytes from `offset` of a file (shorter at its end).
inline std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> out(length);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

inline uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Geometry as a reader derives it from the boot sector alone.
struct Bpb {
  uint32_t bps, spc, reserved, fats, rootEntries, total, fatSectors, rootDirSectors, firstData,
      clusters, rootCluster;
  int type;  // 12, 16, 32 by cluster count
};

inline Bpb ParseBpb(std::span<const uint8_t> b) {
  using fatimg::Le16;
  using fatimg::Le32;
  Bpb p{};
  p.bps = Le16(b, 0x0B);
  p.spc = b[0x0D];
  p.reserved = Le16(b, 0x0E);
  p.fats = b[0x10];
  p.rootEntries = Le16(b, 0x11);
  p.total = Le16(b, 0x13) ? Le16(b, 0x13) : Le32(b, 0x20);
  p.fatSectors = Le16(b, 0x16) ? Le16(b, 0x16) : Le32(b, 0x24);
  p.rootDirSectors = (p.rootEntries * 32 + p.bps - 1) / p.bps;
  p.firstData = p.reserved + p.fats * p.fatSectors + p.rootDirSectors;
  p.clusters = (p.total - p.firstData) / p.spc;
  p.type = p.clusters < 4085 ? 12 : p.clusters < 65525 ? 16 : 32;
  p.rootCluster = p.type == 32 ? Le32(b, 0x2C) : 0;
  return p;
}

// FAT entry of cluster n in copy k, decoded from raw volume bytes.
inline uint32_t RawFat(std::span<const uint8_t> vol, uint32_t copy, uint32_t n) {
  Bpb p = ParseBpb(vol);
  size_t base = (p.reserved + copy * p.fatSectors) * p.bps;
  if (p.type == 12) {
    uint32_t w = fatimg::Le16(vol, base + n + n / 2);
    return (n & 1) ? w >> 4 : w & 0xFFF;
  }
  if (p.type == 16) return fatimg::Le16(vol, base + n * 2);
  return fatimg::Le32(vol, base + n * 4) & 0x0FFFFFFF;
}

// Boot sector and FAT copies of a volume: what RawFat needs, without the data area.
inline std::vector<uint8_t> Meta(const fatimg::Volume& v) {
  return v.ReadBytes(0,
                     (uint64_t(v.FatStartSector(0)) + uint64_t(v.NumFats()) * v.SectorsPerFat()) *
                         v.BytesPerSector());
}

inline uint8_t Checksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name11[i]);
  return sum;
}

// The real tools; the test is skipped when one is missing.
#define FX_NEED_TOOL(name) \
  if (!fatimg::HaveTool(name)) GTEST_SKIP() << name << " not installed"

inline fatimg::ToolResult Fsck(const std::string& image) {
  return fatimg::RunTool({"fsck.fat", "-n", image});
}

inline std::string Mdir(const std::string& image, uint64_t offset = 0) {
  std::string target = offset ? image + "@@" + std::to_string(offset) : image;
  auto r = fatimg::RunTool({"mdir", "-/", "-a", "-i", target, "::"},
                           {"LC_ALL=C.UTF-8", "MTOOLS_SKIP_CHECK=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

// Copies a file out of the image with mtools; its bytes, or empty on failure.
inline std::vector<uint8_t> Mcopy(const std::string& image, const std::string& path,
                                  uint64_t offset = 0) {
  std::string target = offset ? image + "@@" + std::to_string(offset) : image;
  std::string out = image + ".out";
  std::remove(out.c_str());
  auto r = fatimg::RunTool({"mcopy", "-n", "-i", target, "::" + path, out},
                           {"LC_ALL=C.UTF-8", "MTOOLS_SKIP_CHECK=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return ReadFile(out);
}

}  // namespace fxtest
