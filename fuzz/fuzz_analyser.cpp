// Fuzz target: the reconstruction fed a run of sectors. The input is a series of
// records, each one byte (sectors to skip before it) and 512 bytes of sector data, so
// that small inputs reach far-apart FATs, folders and data. Every sector also goes
// through the buffer tests, and the fast FAT test is held equal to the plain one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "recovery/analyser.h"
#include "storage/device.h"
#include "storage/drivelist.h"

namespace {

using pelmore::TFATAnalyser;

// Every link compared with every other entry, as the test was first written.
bool PlainIsFATSector(const uint8_t* b, uint32_t length, uint8_t& type, bool& start) {
  for (uint8_t t : {uint8_t{3}, uint8_t{2}, uint8_t{1}}) {
    const uint32_t bad = t == 1 ? 0xFF1 : t == 2 ? 0xFFF1 : 0x0FFFFFF1;
    const bool st = TFATAnalyser::IsFATStart(b, length, t);
    const uint32_t n = t == 3 ? length / 4 : t == 2 ? length / 2 : length * 2 / 3;
    const uint32_t first = st ? 2 : 0;
    uint32_t prev = 0, links = 0;
    for (uint32_t j = first; j < n; ++j) {
      const uint32_t v = TFATAnalyser::GetBufferFATEntry(b, length, j, t);
      if (v >= bad + 7) {
        prev = 0;
      } else if (v != 0 && v < bad) {
        int same = 0;
        for (uint32_t k = first; k < n; ++k)
          if (k != j && TFATAnalyser::GetBufferFATEntry(b, length, k, t) == v) ++same;
        if (same > 4) {
          links = 0;
          break;
        }
        if (v == prev + 1) ++links;
        prev = v;
      }
    }
    if (links > 16) {
      type = t;
      start = st;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelmore;
  TDevice device;  // reads of a rebuilt volume fail: no such kind
  device.Kind = 0xFF;
  device.BytesPerSector = 512;
  device.TotalSectors = 0xFFFFFFFF;
  TDriveList drives;
  TFATAnalyser analyser(&drives);
  analyser.BeginScan(device);
  uint32_t sector = 1;
  for (size_t at = 0; size - at >= 513; at += 513) {
    sector += data[at];
    const uint8_t* s = data + at + 1;
    uint8_t t1 = 0, t2 = 0;
    bool s1 = false, s2 = false;
    const bool fast = TFATAnalyser::IsFATSector(s, 512, t1, s1);
    const bool plain = PlainIsFATSector(s, 512, t2, s2);
    if (fast != plain || (fast && (t1 != t2 || s1 != s2))) std::abort();
    uint32_t cluster = 0;
    TFATAnalyser::BufferStartsSubdirectory(s, 512, cluster);
    TFATAnalyser::IsRootBuffer(s, 512);
    TFATAnalyser::LooksLikeDirectory(s, 512, data[at] * 1000u, data[at] * 100u);
    analyser.IsBootSector(s, 512);
    analyser.AnalyseSector(device, sector, 512, s);
    ++sector;
  }
  analyser.EndScan();
  return 0;
}
