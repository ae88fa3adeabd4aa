// The sfdisk script of the volumes of a device.
#include "recovery/analyser_table.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fatfs/diskfs.h"
#include "storage/device.h"
#include "storage/drivelist.h"
#include "storage/lostdrives.h"

namespace pelmore {

namespace {

// The last sector that cylinder-head-sector addressing reaches: 1024 x 255 x 63.
constexpr uint64_t kChsSectors = 1024ull * 255 * 63;

// One candidate line of the script: start and length in device sectors, the partition type code,
// and the printable name used in its comment line.
struct TEntry {
  uint32_t Start = 0;
  uint32_t Sectors = 0;
  uint8_t Type = 0;
  std::string Note;
};

std::string Printable(const std::string& s) {
  std::string out;
  // Control characters and DEL become '?'; then blank runs collapse to one blank and trailing
  // blanks go, so "DATA    " becomes "DATA".
  for (unsigned char c : s) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  // Labels are padded with blanks; a comment line needs none of them.
  size_t blank;
  while ((blank = out.find("  ")) != std::string::npos) out.erase(blank, 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Line(uint64_t start, uint64_t sectors, unsigned type) {
  // 96 bytes hold the text with two 20-digit numbers; the type is written in hex, so 0x0C prints
  // as "type=c".
  char text[96];
  std::snprintf(text, sizeof text, "start=%llu, size=%llu, type=%x\n",
                static_cast<unsigned long long>(start), static_cast<unsigned long long>(sectors),
                type);
  return text;
}

// The FAT type of a volume that the script may list: rebuilt volumes by their
// built boot record, the others only when their boot sector describes a volume.
uint8_t UsableFatType(TDevice& device, const TVolumeBase& v) {
  const auto* fat = dynamic_cast<const TFATdrive*>(&v);
  if (fat == nullptr || v.VolumeSectors == 0) return 0;
  if ((v.Flags & kVolumeWithoutBoot) != 0) return fat->FATType;
  // At least 512 bytes, even when the device reports a smaller sector size.
  std::vector<uint8_t> sector(std::max<size_t>(512, device.BytesPerSector));
  if (!device.ReadSectors(static_cast<uint32_t>(v.BootSector), 1, sector.data(), false)) return 0;
  if (!ReadBootGeometry(sector.data(), device.BytesPerSector)) return 0;
  return fat->FATType;
}

}  // namespace

uint8_t FatPartitionType(uint8_t fatType, uint32_t start, uint32_t sectors) {
  // The CHS limit is 1024 x 255 x 63 = 16450560 sectors. FAT16 at 63 with 40000 sectors gives
  // 0x04; at 16450000 with 1000 sectors it ends past the limit and gives 0x0E.
  const bool chs = uint64_t{start} + sectors <= kChsSectors;
  switch (fatType) {
    case kFAT12: return 0x01;
    case kFAT16: return !chs ? 0x0E : sectors < 65536 ? 0x04 : 0x06;
    case kFAT32: return chs ? 0x0B : 0x0C;
    default: return 0;
  }
}

std::string PartitionTableScript(TDevice& device, const TDriveList& drives) {
  std::vector<TEntry> entries;
  for (int i = 0; i < drives.Count(); ++i) {
    const TVolumeBase* v = drives.Items(i);
    if (v == nullptr || v->Device != &device || v->VolumeStart <= 0) continue;
    const uint8_t fatType = UsableFatType(device, *v);
    if (fatType == 0) continue;
    TEntry e;
    e.Start = static_cast<uint32_t>(v->VolumeStart);
    e.Sectors = v->VolumeSectors;
    // Clipped to the device end: a 1000-sector device with a volume at 900 of 200 sectors lists
    // 100 sectors.
    if (device.TotalSectors != 0)
      e.Sectors = std::min<uint32_t>(e.Sectors, device.TotalSectors > e.Start ? device.TotalSectors - e.Start : 0);
    if (e.Sectors == 0) continue;
    e.Type = FatPartitionType(fatType, e.Start, e.Sectors);
    e.Note = Printable(v->Name.empty() ? "NONAME" : v->Name);
    entries.push_back(e);
  }
  if (entries.empty()) return {};
  // The stable sort keeps list order among equal starts, so the earlier listed volume is kept and
  // the later one is reported as an overlap.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TEntry& a, const TEntry& b) { return a.Start < b.Start; });

  std::string out = "# Partition table of " + Printable(device.Name) +
                    " as the volumes found imply. Review it, then apply it to a copy:\n"
                    "#   sfdisk COPY.img < this-file\n"
                    "label: dos\nunit: sectors\n\n";
  std::vector<TEntry> kept;
  for (const TEntry& e : entries) {
    // Overlap is tested against the last kept entry only, so a commented-out entry never blocks
    // the ones after it.
    if (!kept.empty() && uint64_t{kept.back().Start} + kept.back().Sectors > e.Start) {
      out += "# " + e.Note + " overlaps the volume before it: " + Line(e.Start, e.Sectors, e.Type);
      continue;
    }
    kept.push_back(e);
  }
  // Up to four entries all become primaries; with five or more, three are primaries and the rest
  // go into the extended partition, so six volumes give three of each.
  const size_t primaries = kept.size() <= 4 ? kept.size() : 3;
  for (size_t i = 0; i < primaries; ++i) out += "# " + kept[i].Note + "\n" + Line(kept[i].Start, kept[i].Sectors, kept[i].Type);
  if (primaries == kept.size()) return out;

  // The rest go into one extended partition; each needs a free sector before it for
  // its table.
  const uint64_t extStart = uint64_t{kept[2].Start} + kept[2].Sectors;
  uint64_t prevEnd = extStart;
  std::string logicals;
  uint64_t extEnd = extStart;
  for (size_t i = 3; i < kept.size(); ++i) {
    const TEntry& e = kept[i];
    // A logical needs at least one free sector after the previous end: if the third primary ends
    // at 1000, a logical at 1000 is rejected and one at 1001 is accepted.
    if (e.Start <= prevEnd) {
      logicals += "# " + e.Note + " has no free sector before it for its table: " +
                  Line(e.Start, e.Sectors, e.Type);
      continue;
    }
    logicals += "# " + e.Note + "\n" + Line(e.Start, e.Sectors, e.Type);
    prevEnd = uint64_t{e.Start} + e.Sectors;
    extEnd = prevEnd;
  }
  // The extended partition runs from the third primary's end to the last accepted logical's end,
  // typed 0x05 within the CHS limit and 0x0F past it; with no logical accepted there is no
  // extended line, but the rejected ones' comments still follow.
  if (extEnd > extStart) out += "# extended partition\n" + Line(extStart, extEnd - extStart, extEnd <= kChsSectors ? 0x05 : 0x0F);
  return out + logicals;
}

}  // namespace pelmore
