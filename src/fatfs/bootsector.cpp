// TFATdrive: construction, the boot sector and the geometry derived from it,
// the special folders, and the operations the recovery layer supplies.
#include <algorithm>
#include <cstring>

#include "fatfs/diskfs.h"
#include "foundation/debuglog.h"
#include "foundation/helpers.h"
#include "foundation/host.h"
#include "platform/sources.h"
#include "storage/device.h"

namespace pelmore {

namespace {

// One hook set serves the whole process and SetFATRecoveryHooks replaces it. Every forwarding
// method below tests its member first, so an unset hook does nothing or gives false.
TFATRecoveryHooks& RecoveryHooks() {
  static TFATRecoveryHooks hooks;
  return hooks;
}

// A message about a volume says which volume it is: several are opened in one
// scan, and a box naming none leaves the user guessing.
std::string VolumeWhere(const TFATdrive& drive) {
  // Without a device there is no location to add, and the message goes out unchanged.
  if (!drive.Device) return {};
  // The source's path is preferred, with the device's own name used when no source matches its
  // drive number.
  const platform::TSource* source = drive.Device->Kind == kDeviceKindPhysical
                                        ? platform::PhysicalSource(drive.Device->DriveNumber)
                                        : platform::LogicalSource(drive.Device->DriveNumber);
  const std::string device = source ? source->Path : drive.Device->Name;
  return "\r\n\r\n(volume at sector " + std::to_string(static_cast<uint32_t>(drive.VolumeStart)) + " of " +
         device + ")";
}

void InfoBox(const TFATdrive& drive, const std::string& text, const char* caption) {
  Host().MessageBox(TMsgKind::Information, TMsgButtons::OK, text + VolumeWhere(drive), caption);
}

std::string FATTypeName(uint8_t type) {
  switch (type) {
    case kFAT12: return "FAT12";
    case kFAT16: return "FAT16";
    case kFAT32: return "FAT32";
    default: return "";
  }
}

}  // namespace

void SetFATRecoveryHooks(TFATRecoveryHooks hooks) { RecoveryHooks() = std::move(hooks); }

void InstallFATVolumes() {
  SetVolumeFactory([] { return std::unique_ptr<TVolumeBase>(std::make_unique<TFATdrive>()); });
}

TFATdrive::TFATdrive() = default;

TFATdrive::~TFATdrive() {
  FreeSpecialFolders();
  Analyser.reset();
}

bool TFATdrive::ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool promptOnError) {
  if (!Device) return false;
  // Sector numbers here are volume-relative. Adding VolumeStart in 64 bits makes a sum past 32
  // bits fail instead of wrapping.
  const uint64_t absolute = static_cast<uint64_t>(static_cast<uint32_t>(VolumeStart)) + sector;
  if (absolute > UINT32_MAX) return false;
  return Device->ReadSectors(static_cast<uint32_t>(absolute), count, buffer, promptOnError);
}

uint32_t TFATdrive::DeviceSectorBytes() const { return Device ? Device->BytesPerSector : 512u; }

const uint8_t* TFATdrive::ReadSectorsView(uint32_t sector, uint16_t count, uint8_t* scratch,
                                          bool promptOnError) {
  // A volume without a device (held in memory) reads only through ReadSectors.
  if (!Device) return ReadSectors(sector, count, scratch, promptOnError) ? scratch : nullptr;
  const uint64_t absolute = static_cast<uint64_t>(static_cast<uint32_t>(VolumeStart)) + sector;
  if (absolute > UINT32_MAX) return nullptr;
  bool ok = false;
  // Success is decided by ok, and nullptr is returned whatever data holds.
  const uint8_t* data = Device->ReadSectorsView(static_cast<uint32_t>(absolute), count, scratch, ok, promptOnError);
  return ok ? data : nullptr;
}

bool TFATdrive::Open(bool quiet) {
  // A larger device sector would overflow the one-sector buffer read into below.
  if (Device && Device->BytesPerSector > kMaxSectorSize) return false;
  std::vector<uint8_t> buffer(kMaxSectorSize, 0);
  // BootSector is absolute and ReadSectors adds VolumeStart back, so it is made relative first.
  const uint32_t relative = static_cast<uint32_t>(BootSector - VolumeStart);
  if (!ReadSectors(relative, 1, buffer.data(), true)) return false;
  // Opened is set and the special folders are created even when parsing fails, so a drive with a
  // bad boot sector still has folder objects.
  Opened = true;
  LogHexDump(buffer.data(), 512);
  std::copy_n(buffer.begin(), kBootRecordSize, BootRecord.begin());
  const bool result = ParseBootSector(BootRecord, quiet);
  CreateSpecialFolders();
  // FATTypeName gives "" for any type other than the three.
  FatType = FATTypeName(FATType);
  ClusterSize = BytesPerCluster;
  return result;
}

bool TFATdrive::ParseBootSector(std::span<const uint8_t> bootRecord, bool quiet) {
  if (ParseFields(bootRecord, quiet)) return true;
  if (!quiet)
    InfoBox(*this, "Bad parameters for calculating logical drive information from Boot Sector", "Error");
  return false;
}

// The steps of the parse; false where a field makes the arithmetic impossible.
bool TFATdrive::ParseFields(std::span<const uint8_t> b, bool quiet) {
  // This guards every fixed offset read below, up to the 11-byte label at 0x47.
  if (b.size() < kBootRecordSize) return false;
  const uint16_t bytesPerSector = LoadLE16(b, 0x0B);
  const uint8_t sectorsPerCluster = b[0x0D];
  const uint16_t reserved = LoadLE16(b, 0x0E);
  const uint8_t fats = b[0x10];
  const uint16_t rootEntries = LoadLE16(b, 0x11);
  // The readers hold whole records in one sector of at most kMaxSectorSize bytes.
  if (bytesPerSector == 0 || sectorsPerCluster == 0) return false;
  // Sectors must fit the readers' buffers and hold whole 32-byte records: 512 passes, 500 fails.
  if (bytesPerSector > kMaxSectorSize || bytesPerSector % 32 != 0) return false;
  BytesPerSector = bytesPerSector;
  SectorsPerCluster = sectorsPerCluster;
  ReservedSectors = reserved;
  NumberOfFATs = fats;

  // Rounded up: 512 root entries at 512 bytes per sector give 32 sectors, and 0 entries, as on
  // FAT32, give 0.
  RootDirSectors = static_cast<uint16_t>((rootEntries * 32u + bytesPerSector - 1) / bytesPerSector);
  const uint16_t fat16 = LoadLE16(b, 0x16);
  // The 16-bit count at 0x16 is zero on FAT32, whose count sits at 0x24.
  SectorsPerFAT = static_cast<int32_t>(fat16 != 0 ? fat16 : LoadLE32(b, 0x24));
  const uint64_t fatArea = static_cast<uint64_t>(static_cast<uint32_t>(SectorsPerFAT)) * fats;
  const uint64_t firstData = fatArea + reserved + RootDirSectors;
  // Summed in 64 bits, so a huge FAT size times the copy count is refused rather than wrapped.
  if (fatArea > UINT32_MAX || firstData > UINT32_MAX) return false;
  FATAreaSectors = static_cast<uint32_t>(fatArea);
  FirstDataSector = static_cast<uint32_t>(firstData);
  const uint16_t total16 = LoadLE16(b, 0x13);
  TotalSectors = total16 != 0 ? total16 : LoadLE32(b, 0x20);
  // A data area that would start behind the end of the volume leaves nothing
  // to compute clusters from.
  if (FirstDataSector > TotalSectors) return false;
  // The check above keeps this subtraction from going below zero.
  DataSectors = TotalSectors - FirstDataSector;
  ClusterCount = DataSectors / sectorsPerCluster;
  // The type follows the cluster count alone: 4084 clusters give FAT12, 4085 give FAT16, and 65525
  // give FAT32.
  FATType = ClusterCount < 4085 ? kFAT12 : ClusterCount < 65525 ? kFAT16 : kFAT32;

  BytesPerCluster = static_cast<uint32_t>(bytesPerSector) * sectorsPerCluster;
  // This is a message only, and the parse continues with that cluster size.
  if (!quiet && BytesPerCluster > 32768)
    InfoBox(*this, "bad parameter in boot sector: bytes per sector (" + UIntToDecimal(BytesPerCluster) +
                ") > 32768 !",
            "Information");

  if (FATType == kFAT32) {
    const uint32_t rootCluster = LoadLE32(b, 0x2C);
    if (!quiet) {
      if (rootCluster > ClusterCount)
        InfoBox(*this, "bad parameter in boot sector: root directory cluster (" +
                    UIntToDecimal(rootCluster) + ") > count of clusters !",
                "Information");
      else if (rootCluster < 2)
        InfoBox(*this, "bad parameter in boot sector: root directory cluster (" +
                    UIntToDecimal(rootCluster) + ") < 2 !",
                "Information");
    }
    // Cluster 2 is the first data cluster, so root cluster 2 maps to FirstDataSector itself.
    RootDirSector = static_cast<int32_t>(
        static_cast<uint32_t>((static_cast<uint64_t>(rootCluster) - 2) * sectorsPerCluster +
                              FirstDataSector));
    RootCluster = rootCluster;
  } else {
    // FAT12/16 keep the root folder right after the FAT copies, outside the data area, and
    // RootCluster 0 marks that.
    RootDirSector = static_cast<int32_t>(reserved + FATAreaSectors);
    RootCluster = 0;
  }

  // Cached sectors belong to the previous geometry, so all three buffers are dropped.
  FATBuffer.Invalidate();
  RecordBuffer.Invalidate();
  ContentBuffer.Invalidate();
  FATCopy = 1;

  const size_t labelAt = FATType == kFAT32 ? 0x47 : 0x2B;
  std::string label;
  // The label is up to 11 bytes, stopping at a zero byte, taken from 0x47 on FAT32 and 0x2B
  // otherwise, and then converted from OEM to UTF-8.
  for (size_t i = 0; i < 11 && b[labelAt + i] != 0; ++i) label += static_cast<char>(b[labelAt + i]);
  Name = OemToUtf8(label);

  // The per-copy cluster maps describe the previous FAT, so they are cleared.
  ClusterMaps.clear();
  CodePageChecked = false;
  // Empty-FAT test: no link in the whole FAT means the chains are gone (a quick
  // format), so clusters are taken as consecutive.
  if (FATLooksEmpty()) {
    Flags |= kVolumeEmptyFat;
    // FATCopy 0 makes consecutive clusters the volume's own choice, which ParseFATChoice then
    // preselects.
    FATCopy = 0;
  }
  return true;
}

void TFATdrive::CreateSpecialFolders() {
  FreeSpecialFolders();
  // Each folder points back to this drive. Only listed folders get an item list now: Root and
  // Deleted are read when first walked, while Lost and Searched start empty.
  auto make = [this](const char* name, uint32_t cluster, int32_t sector, bool listed) {
    auto* dir = new TFATDirectory;
    dir->Name = name;
    dir->Drive = this;
    dir->FirstCluster = cluster;
    dir->FirstSector = sector;
    if (listed) dir->Items = new TItemList;
    return dir;
  };
  RootDir = make("Root", RootCluster, RootDirSector, false);
  // Deleted shares the root's cluster and sector because it is the same folder read in the deleted
  // view.
  DeletedDir = make("Deleted", RootCluster, RootDirSector, false);
  LostDir = make("Lost", 0, 0, true);
  SearchedDir = make("Searched", 0, 0, true);
}

void TFATdrive::FindLostData(TStatusDialog* progress) {
  if (RecoveryHooks().FindLostData) RecoveryHooks().FindLostData(*this, progress);
}

bool TFATdrive::FindByName() {
  return RecoveryHooks().FindByName ? RecoveryHooks().FindByName(*this) : false;
}

void TFATdrive::SaveItems(TListView& list) {
  if (RecoveryHooks().SaveItems) RecoveryHooks().SaveItems(*this, list);
}

bool TFATFile::SaveContent(const std::string& destinationFolder, uint8_t fatChoice,
                           TStatusDialog* dialog) {
  return RecoveryHooks().SaveContent
             ? RecoveryHooks().SaveContent(*this, destinationFolder, fatChoice, dialog)
             : false;
}

}  // namespace pelmore
