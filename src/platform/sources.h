// Discovery of what the program can read, and how it is numbered:
//  - physical disks (BIOS numbers): 0 and 1 are the floppy drives fd0 and fd1
//    when present; 128 + N is the N-th whole disk in name order (from sysfs,
//    without ram, zram, CD-ROM and empty devices), followed by the image files
//    the user added, in the order given;
//  - logical drives (letter index, 1 = A:): A: and B: are the floppy drives
//    when they hold FAT; C:, D:, ... go in order to every partition block
//    device and every image that holds a FAT file system at its sector 0.
// Sizes and kinds come from sysfs or the file size, so listing needs no read
// permission.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmore::platform {

enum class TSourceKind : uint8_t { Floppy, WholeDisk, Partition, Image };

// Media kinds as the geometry record reports them.
enum : uint8_t { kMediaUnknown = 0, kMediaFloppy = 1, kMediaRemovable = 2, kMediaFixed = 3, kMediaCdRom = 4 };

struct TSource {
  std::string Path;          // /dev/sdb, /dev/sdb1, /dev/fd0 or the image file
  std::string Name;          // sdb, sdb1, fd0 or the image's file name
  TSourceKind Kind = TSourceKind::Image;
  uint64_t Bytes = 0;        // exact size
  uint32_t SectorSize = 512; // logical block size
  uint8_t MediaKind = kMediaUnknown;
  bool Removable = false;
  bool CdRom = false;        // read in 2048-byte sectors, drive type 5
  std::string FileSystem;    // "FAT12", "FAT16", "FAT32" or empty when not FAT or unknown
  std::string Label;         // volume label of a FAT file system at sector 0
  uint32_t Heads = 255;
  uint32_t SectorsPerTrack = 63;
  uint64_t Cylinders = 0;
};

struct TImageOptions {
  bool CdRom = false;        // present the image as a CD-ROM drive (2048-byte sectors)
  bool FloppyDrive = false;  // present the image as floppy drive 0 or 1 (A: or B:) when one is free
};

// Adds a user image file. Fails (false, `error` names the file and the cause)
// when it does not exist, cannot be read, is a folder, is empty or was added
// before (the same file under any name).
bool AddImageFile(const std::string& path, std::string* error = nullptr,
                  TImageOptions options = {});
void ClearImageFiles();
const std::vector<TSource>& ImageFiles();

// "Images only": the machine's own disks are left out of discovery.
void SetImagesOnly(bool imagesOnly);
bool ImagesOnly();

// Re-reads sysfs and rebuilds both numberings. Called before each device scan;
// the lookups below work on the last snapshot (made on first use).
void RefreshSources();
const TSource* PhysicalSource(uint8_t drive);
const TSource* LogicalSource(uint8_t letter);

// Windows drive types: 0 unknown, 1 no root, 2 removable, 3 fixed, 4 remote,
// 5 CD-ROM, 6 RAM disk.
uint32_t GetDriveType(uint8_t letter);
// Volume label and file-system name of a letter; false when the drive holds no
// recognised file system.
bool GetVolumeInformation(uint8_t letter, std::string& label, std::string& fileSystem);

// Name order of whole disks: sdb before sdaa, mmcblk2 before mmcblk10.
bool DiskNameLess(const std::string& a, const std::string& b);

// Test hook: where discovery looks instead of /sys/block, /sys/class/block,
// /dev/ and /run/udev/data/ (each ends as the real one does; empty = real).
// The next lookup scans again.
void SetSystemRoots(const std::string& sysBlock, const std::string& sysClassBlock, const std::string& dev,
                    const std::string& udev);

// The FAT type ("FAT12", "FAT16", "FAT32") of a boot sector, empty when the
// sector is no FAT boot sector. `label` gets the label field (blanks trimmed).
std::string ProbeFatBootSector(const uint8_t* sector, size_t size, std::string* label = nullptr);

}  // namespace pelmore::platform
