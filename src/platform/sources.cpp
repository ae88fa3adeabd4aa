/*
 * Builds the list of sources a scan can read: whole disks, floppies and partitions found under the
 * sysfs block tree, plus image files the user adds. From these it assigns drive numbers (floppies
 * at 0 and 1, disks and then images from 128) and letters 1..26 for volumes with a detected file
 * system or CD images, storing pointers into the state's vectors. The state lives for the whole
 * process and is scanned on the first lookup. Every change to those vectors is followed by
 * BuildNumbering, so no pointer is left on a moved or removed entry.
 */
#include "platform/sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "foundation/bootcheck.h"
#include "foundation/helpers.h"
#include "platform/rawfile.h"

namespace pelmore::platform {

namespace fs = std::filesystem;

namespace {

// Clearing the lowest set bit leaves zero only for a single bit: 4096 & 4095 is 0, while 1536 &
// 1535 is 1024.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

struct TImageEntry {
  TSource Source;
  bool FloppyDrive = false;
  // Device and inode identify the file however its path was spelled, so the same image cannot be
  // added twice.
  dev_t Dev = 0;
  ino_t Ino = 0;
};

struct TState {
  bool ImagesOnly = false;
  bool Scanned = false;
  std::vector<TImageEntry> Images;
  std::vector<TSource> ImageView;       // ImageFiles()
  std::vector<TSource> Floppies;        // fd0, fd1 (index = BIOS number)
  std::vector<TSource> Disks;           // whole disks in name order
  std::vector<TSource> Partitions;      // partition block devices
  // Indexed by drive number, so any uint8_t is in range; entries point into the vectors above.
  std::array<const TSource*, 256> Physical{};
  // Index 0 is unused; 1 is A through 26 is Z.
  std::array<const TSource*, 27> Logical{};
};

TState& State() {
  static TState state;
  return state;
}

struct TRoots {
  std::string SysBlock = "/sys/block";
  std::string SysClassBlock = "/sys/class/block";
  std::string Dev = "/dev/";
  std::string Udev = "/run/udev/data/";
};
TRoots& Roots() {
  static TRoots roots;
  return roots;
}

std::optional<std::string> ReadSysText(const fs::path& p) {
  std::ifstream in(p);
  if (!in) return std::nullopt;
  std::string s;
  std::getline(in, s);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

uint64_t ReadSysNumber(const fs::path& p, uint64_t fallback = 0) {
  auto s = ReadSysText(p);
  if (!s || s->empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s->c_str(), &end, 10);
  // A missing file, empty text or text without leading digits gives the fallback; digits followed
  // by other text are accepted.
  if (errno != 0 || end == s->c_str()) return fallback;
  return v;
}

// Name order that puts sdb before sdaa and mmcblk2 before mmcblk10.
}  // namespace

bool DiskNameLess(const std::string& a, const std::string& b) {
  // Walks both names run by run. Digit runs compare by value with leading zeros dropped, first by
  // digit count, so mmcblk2 against mmcblk10 compares 2 with 10 and returns true. Equal runs move
  // both cursors on.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      const std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      const std::string ta = na.substr(std::min(na.find_first_not_of('0'), na.size()));
      const std::string tb = nb.substr(std::min(nb.find_first_not_of('0'), nb.size()));
      if (ta.size() != tb.size()) return ta.size() < tb.size();
      if (ta != tb) return ta < tb;
      i = ie;
      j = je;
      continue;
    }
    // Letters: a shorter run of letters sorts first (sdb before sdaa).
    size_t ie = i, je = j;
    while (ie < a.size() && !std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
    while (je < b.size() && !std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
    const std::string la = a.substr(i, ie - i), lb = b.substr(j, je - j);
    if (la != lb) {
      // Same prefix family (sd.., vd..): length first, then letters.
      if (la.size() != lb.size() && la.substr(0, 2) == lb.substr(0, 2)) return la.size() < lb.size();
      return la < lb;
    }
    i = ie;
    j = je;
  }
  // When all runs are equal, the name with fewer characters left sorts first, so sda comes before
  // sda1.
  return a.size() - i < b.size() - j;
}

void SetSystemRoots(const std::string& sysBlock, const std::string& sysClassBlock, const std::string& dev,
                    const std::string& udev) {
  auto& r = Roots();
  // Every root returns to its default before the non-empty arguments apply, so earlier overrides
  // do not linger. The next lookup rescans.
  r = TRoots{};
  if (!sysBlock.empty()) r.SysBlock = sysBlock;
  if (!sysClassBlock.empty()) r.SysClassBlock = sysClassBlock;
  if (!dev.empty()) r.Dev = dev;
  if (!udev.empty()) r.Udev = udev;
  State().Scanned = false;
}

namespace {

void ApplyStandardGeometry(TSource& s) {
  // A sector size of 0 counts in 512-byte units, but only a 512-byte source can match the table.
  const uint64_t sectors = s.Bytes / (s.SectorSize ? s.SectorSize : 512);
  struct TFloppyFormat {
    uint64_t Sectors;
    uint32_t Heads, Spt, Cyl;
  };
  static constexpr TFloppyFormat kFormats[] = {
      {320, 1, 8, 40},  {360, 1, 9, 40},   {640, 2, 8, 40},   {720, 2, 9, 40},
      {1440, 2, 9, 80}, {2400, 2, 15, 80}, {2880, 2, 18, 80}, {5760, 2, 36, 80}};
  // An exact sector count picks its table entry, each count being heads × sectors per track ×
  // cylinders: 2880 = 2 × 18 × 80. Any other size gets 255 heads and 63 sectors, so 1,606,500
  // sectors give 100 cylinders.
  for (const auto& f : kFormats) {
    if (s.SectorSize == 512 && sectors == f.Sectors) {
      s.Heads = f.Heads;
      s.SectorsPerTrack = f.Spt;
      s.Cylinders = f.Cyl;
      return;
    }
  }
  s.Heads = 255;
  s.SectorsPerTrack = 63;
  s.Cylinders = sectors / (255 * 63);
}

// Reads the first sector of a source and records the FAT type and label.
// Without read permission it falls back to the udev database.
void ProbeFileSystem(TSource& s, const std::string& sysName) {
  s.FileSystem.clear();
  s.Label.clear();
  TRawFile f;
  std::array<uint8_t, 4096> sector{};
  const size_t want = s.CdRom ? 2048 : 512;
  // Once the source opens, its own first sector decides. A short or failed read leaves FileSystem
  // empty without trying udev.
  if (f.Open(s.Path)) {
    const int64_t r = f.ReadAt(0, sector.data(), want);
    if (r == static_cast<int64_t>(want)) s.FileSystem = ProbeFatBootSector(sector.data(), want, &s.Label);
    return;
  }
  // Images pass no sysfs name, so they never use the udev fallback.
  if (sysName.empty()) return;
  auto dev = ReadSysText(fs::path(Roots().SysClassBlock) / sysName / "dev");
  if (!dev) return;
  // The udev record is named b followed by the device numbers from the sysfs dev file. Its E:
  // lines give the type, version and label.
  std::ifstream in(Roots().Udev + "b" + *dev);
  std::string line, type, version, label;
  while (std::getline(in, line)) {
    if (line.rfind("E:ID_FS_TYPE=", 0) == 0) type = line.substr(13);
    else if (line.rfind("E:ID_FS_VERSION=", 0) == 0) version = line.substr(16);
    else if (line.rfind("E:ID_FS_LABEL=", 0) == 0) label = line.substr(14);
  }
  if (type == "vfat" || type == "msdos") {
    // Any vfat or msdos version other than the three FAT names is reported as plain FAT.
    s.FileSystem = (version == "FAT12" || version == "FAT16" || version == "FAT32") ? version : "FAT";
    s.Label = label;
  }
}

void ScanSysfs(TState& st) {
  st.Floppies.clear();
  st.Disks.clear();
  st.Partitions.clear();
  // The lists are emptied even when only images are used, so no block device keeps a number.
  if (st.ImagesOnly) return;
  std::error_code ec;
  std::vector<std::string> names;
  // An unreadable directory leaves the error in ec and simply yields no names.
  for (const auto& e : fs::directory_iterator(Roots().SysBlock, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end(), DiskNameLess);
  for (const auto& name : names) {
    const fs::path dir = fs::path(Roots().SysBlock) / name;
    std::string devName = name;
    // A '!' in a sysfs name stands for a slash in the device path, so a!b opens a/b under the dev
    // root.
    std::replace(devName.begin(), devName.end(), '!', '/');
    TSource s;
    s.Name = name;
    s.Path = Roots().Dev + devName;
    s.SectorSize = static_cast<uint32_t>(ReadSysNumber(dir / "queue" / "logical_block_size", 512));
    if (s.SectorSize < 512 || s.SectorSize > 4096 || !IsPowerOfTwo(s.SectorSize)) s.SectorSize = 512;
    s.Bytes = ReadSysNumber(dir / "size") * 512;  // sysfs counts 512-byte units
    s.Removable = ReadSysNumber(dir / "removable") != 0;
    if (name == "fd0" || name == "fd1") {
      s.Kind = TSourceKind::Floppy;
      s.MediaKind = kMediaFloppy;
      s.Removable = true;
      ApplyStandardGeometry(s);
      st.Floppies.push_back(s);
      continue;
    }
    // Devices named ram, zram, sr or any other fd name are left out, as are devices of size 0.
    if (name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0 || name.rfind("sr", 0) == 0 ||
        name.rfind("fd", 0) == 0 || s.Bytes == 0)
      continue;
    s.Kind = TSourceKind::WholeDisk;
    s.MediaKind = s.Removable ? kMediaRemovable : kMediaFixed;
    ApplyStandardGeometry(s);
    st.Disks.push_back(s);
    // Its partitions, in partition-number order.
    std::vector<std::pair<uint64_t, std::string>> parts;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      // A child directory counts as a partition only if it holds a partition file. Its number
      // sorts the list, and the name breaks ties.
      if (!fs::exists(e.path() / "partition", ec)) continue;
      parts.emplace_back(ReadSysNumber(e.path() / "partition"), e.path().filename().string());
    }
    std::sort(parts.begin(), parts.end());
    for (const auto& [num, partName] : parts) {
      // The copy keeps the disk's sector size, removable flag and media kind; only the kind, name,
      // path, size and geometry change.
      TSource p = s;
      p.Kind = TSourceKind::Partition;
      p.Name = partName;
      std::string partDev = partName;
      std::replace(partDev.begin(), partDev.end(), '!', '/');
      p.Path = Roots().Dev + partDev;
      p.Bytes = ReadSysNumber(dir / partName / "size") * 512;
      ApplyStandardGeometry(p);
      st.Partitions.push_back(p);
    }
  }
}

void BuildNumbering(TState& st) {
  st.Physical.fill(nullptr);
  st.Logical.fill(nullptr);
  // Real floppies take numbers 0 and 1 by name, with fd1 at 1.
  for (size_t i = 0; i < st.Floppies.size() && i < 2; ++i) {
    const int n = st.Floppies[i].Name == "fd1" ? 1 : 0;
    st.Physical[n] = &st.Floppies[i];
  }
  std::array<const TSource*, 2> floppyImages{};
  for (const auto& img : st.Images) {
    if (!img.FloppyDrive) continue;
    // A floppy-drive image takes the first of 0 and 1 left free, so at most two images get
    // numbers.
    for (int n = 0; n < 2; ++n) {
      if (!st.Physical[n]) {
        st.Physical[n] = &img.Source;
        floppyImages[n] = &img.Source;
        break;
      }
    }
  }
  // Disks and then hard-disk images count on from 128. Numbering stops after 255, leaving later
  // ones without a number.
  size_t next = 128;
  for (const auto& d : st.Disks) {
    if (next > 255) break;
    st.Physical[next++] = &d;
  }
  for (const auto& img : st.Images) {
    if (next > 255) break;
    if (!img.Source.CdRom && !img.FloppyDrive) st.Physical[next++] = &img.Source;
  }
  // Letters: A: and B: for floppies holding FAT, then partitions and images.
  for (auto& f : st.Floppies) {
    // Floppies and partitions are probed again on each rebuild; images are probed only when added.
    ProbeFileSystem(f, f.Name);
    if (!f.FileSystem.empty()) st.Logical[f.Name == "fd1" ? 2 : 1] = &f;
  }
  for (int n = 0; n < 2; ++n) {
    // A floppy image gets the letter for its drive number, which only happens where no real floppy
    // took that number.
    if (floppyImages[n] && !floppyImages[n]->FileSystem.empty()) st.Logical[n + 1] = floppyImages[n];
  }
  // Hard-disk letters start at C (3) and stop after Z (26). Partitions come first, then images
  // with a file system or any CD image.
  size_t letter = 3;
  for (auto& p : st.Partitions) {
    ProbeFileSystem(p, p.Name);
    if (!p.FileSystem.empty() && letter <= 26) st.Logical[letter++] = &p;
  }
  for (auto& img : st.Images) {
    if (img.FloppyDrive) continue;
    if ((!img.Source.FileSystem.empty() || img.Source.CdRom) && letter <= 26)
      st.Logical[letter++] = &img.Source;
  }
}

void EnsureScanned() {
  auto& st = State();
  if (!st.Scanned) RefreshSources();
}

}  // namespace

std::string ProbeFatBootSector(const uint8_t* s, size_t size, std::string* label) {
  if (label) label->clear();
  if (!s) return {};
  // CheckFatBootSector decides whether the sector is FAT and of which type; anything else gives an
  // empty string.
  const TBootCheck check = CheckFatBootSector(std::span<const uint8_t>(s, size));
  if (!check.Ok) return {};
  const std::string type = check.Type;
  // The extended boot signature sits at 0x42 for FAT32 and at 0x26 for any other type. When it
  // reads 0x29, the 11-byte label starts five bytes after it, and trailing spaces or NULs are cut.
  const size_t sigAt = type == "FAT32" ? 0x42 : 0x26;
  if (label && s[sigAt] == 0x29) {
    std::string l(reinterpret_cast<const char*>(s + sigAt + 5), 11);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\0')) l.pop_back();
    // A label of NO NAME is stored as no label.
    if (l != "NO NAME") *label = l;
  }
  return type;
}

bool AddImageFile(const std::string& path, std::string* error, TImageOptions options) {
  auto fail = [&](const std::string& cause) {
    if (error) *error = path + ": " + cause;
    return false;
  };
  struct stat st {};
  // stat follows symbolic links, so a link to an image is judged, and checked for duplicates, by
  // its target.
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(errno);
    return fail(ErrorText(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(EISDIR);
    return fail("is a folder, not an image file");
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    SetLastError(EINVAL);
    return fail("is not a regular file or block device");
  }
  auto& state = State();
  for (const auto& img : state.Images) {
    if (img.Dev == st.st_dev && img.Ino == st.st_ino) {
      SetLastError(EEXIST);
      return fail("was given twice (already added as " + img.Source.Path + ")");
    }
  }
  TRawFile f;
  // Opening proves the image is readable before it is recorded; the handle closes when the
  // function returns.
  if (!f.Open(path)) return fail(ErrorText(LastError()));
  TImageEntry e;
  e.Dev = st.st_dev;
  e.Ino = st.st_ino;
  // A CD image is never treated as a floppy drive.
  e.FloppyDrive = options.FloppyDrive && !options.CdRom;
  TSource& s = e.Source;
  s.Path = path;
  s.Name = fs::path(path).filename().string();
  s.Kind = TSourceKind::Image;
  s.CdRom = options.CdRom;
  s.SectorSize = options.CdRom ? 2048 : 512;
  if (!SourceSize(path, s.Bytes)) return fail(ErrorText(LastError()));
  // A file smaller than one sector, 512 or 2048 bytes, is refused.
  if (s.Bytes < s.SectorSize) {
    SetLastError(EINVAL);
    return fail("is empty or shorter than one sector");
  }
  ProbeFileSystem(s, {});
  if (s.CdRom) {
    s.MediaKind = kMediaCdRom;
    s.Removable = true;
  } else if (!s.FileSystem.empty() || e.FloppyDrive) {
    // A FAT file system at sector 0: the whole image is one volume, as a floppy.
    s.MediaKind = kMediaFloppy;
    s.Removable = true;
  } else {
    s.MediaKind = kMediaFixed;
  }
  ApplyStandardGeometry(s);
  // push_back may move every entry that Physical and Logical point at, so the ImageView copies and
  // the numbering are rebuilt right after it.
  state.Images.push_back(std::move(e));
  state.ImageView.clear();
  for (const auto& img : state.Images) state.ImageView.push_back(img.Source);
  BuildNumbering(state);
  return true;
}

void ClearImageFiles() {
  auto& st = State();
  st.Images.clear();
  st.ImageView.clear();
  // Rebuilt so that no number or letter keeps pointing at a removed image.
  BuildNumbering(st);
}

const std::vector<TSource>& ImageFiles() { return State().ImageView; }

void SetImagesOnly(bool imagesOnly) {
  auto& st = State();
  // Switching mode, or a call before any scan, rescans at once; a repeat call with the same mode
  // does nothing.
  if (st.ImagesOnly == imagesOnly && st.Scanned) return;
  st.ImagesOnly = imagesOnly;
  st.Scanned = false;
  RefreshSources();
}

bool ImagesOnly() { return State().ImagesOnly; }

void RefreshSources() {
  auto& st = State();
  ScanSysfs(st);
  // An image that has vanished or shrunk keeps its number with its new size.
  for (auto& img : st.Images) {
    uint64_t bytes = 0;
    // An image that can no longer be sized gets 0 bytes but keeps its place in the list.
    img.Source.Bytes = SourceSize(img.Source.Path, bytes) ? bytes : 0;
  }
  st.Scanned = true;
  // ScanSysfs replaced the block device lists, so the pointers are rebuilt before any lookup.
  BuildNumbering(st);
}

const TSource* PhysicalSource(uint8_t drive) {
  EnsureScanned();
  return State().Physical[drive];
}

const TSource* LogicalSource(uint8_t letter) {
  EnsureScanned();
  // 1 is A and 26 is Z; 0 and anything above 26 give nullptr.
  if (letter < 1 || letter > 26) return nullptr;
  return State().Logical[letter];
}

uint32_t GetDriveType(uint8_t letter) {
  const TSource* s = LogicalSource(letter);
  if (!s) return 1;  // no root directory
  if (s->CdRom) return 5;
  // The checks run in order, so a CD image gives 5 even though it is marked removable.
  if (s->Removable || s->MediaKind == kMediaFloppy) return 2;
  return 3;
}

bool GetVolumeInformation(uint8_t letter, std::string& label, std::string& fileSystem) {
  const TSource* s = LogicalSource(letter);
  if (!s || s->FileSystem.empty()) {
    // A letter without a detected file system fails with ENODEV.
    SetLastError(ENODEV);
    return false;
  }
  label = s->Label;
  fileSystem = s->FileSystem;
  return true;
}

}  // namespace pelmore::platform
