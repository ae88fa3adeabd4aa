// Is a sector a FAT boot sector whose geometry can be used? One validator per
// field, each naming the field and the value it rejects.
//
// Three tests look at boot sectors, and they differ on purpose:
// - this one decides whether a device or image holds a FAT volume at all
//   (discovery, the plain volume of the drive list): it needs a geometry that
//   adds up, since the volume will be listed with its type and cluster size;
// - the lost-drive search (storage/lostdrives.h, LooksLikeBootSector) keeps the
//   search's own cheap candidate test (jump byte, signature, sector size), run
//   on every sector of a disk; the reconstruction then judges the candidates;
// - opening a volume (TFATdrive::ParseBootSector) derives the geometry with its
//   own arithmetic and its own message, and opens what that arithmetic accepts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pelmore {

struct TBootCheck {
  bool Ok = false;
  std::string Field;     // the rejected field, empty when Ok
  uint64_t Value = 0;    // its value
  std::string Expected;  // what it should have been
  std::string Type;      // "FAT12", "FAT16" or "FAT32" when Ok
  uint64_t Clusters = 0;

  // "bytes per sector: expected a power of two from 512 to 4096, found 768".
  std::string Describe() const;
};

TBootCheck CheckFatBootSector(std::span<const uint8_t> sector);

}  // namespace pelmore
