// The volumes of one device written as a partition table script for sfdisk, so that a
// user can review the table a search implies and apply it to a copy of the disk. The
// source is only read.
#pragma once

#include <cstdint>
#include <string>

namespace pelmore {

class TDevice;
class TDriveList;

// The partition type code for a FAT volume: FAT12 0x01; FAT16 0x04 below 65536
// sectors, else 0x06, or 0x0E when it ends past what cylinder-head-sector addressing
// reaches; FAT32 0x0B, or 0x0C past that limit. fatType is 1, 2 or 3.
uint8_t FatPartitionType(uint8_t fatType, uint32_t start, uint32_t sectors);

// Every volume of `device` in `drives` that holds a FAT (found, rebuilt or listed
// with a sound boot sector), in disk order, one line each; a volume that overlaps an
// earlier one, or a fifth or later one without a free sector for its table before
// it, appears only as a comment. Empty when the device has no such volume.
std::string PartitionTableScript(TDevice& device, const TDriveList& drives);

}  // namespace pelmore
