// mkdemo OUT.img: writes the demo disk, the same bytes on every run.
//
// Layout (512-byte sectors, 96 MiB, sparse):
//   MBR 1  FAT32 "DEMO DISK"   at 2048        photos, documents, deleted and lost items
//   (none) FAT12 "FLOPPY COPY" at 72100       a volume that no table lists
//   MBR 2  extended            at 76000
//     EBR  FAT16 "ARCHIVE"     at 76063       backups, a deleted file
//     EBR  FAT16 "OLD BACKUP"  at 136163      boot sector wiped
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "fixtures/fatimg.h"
#include "samples.h"

namespace {

using fatimg::DateTime;
using fatimg::FileOptions;
using fatimg::Volume;
using fatimg::VolumeParams;
using mkdemo::Bytes;
using mkdemo::MakeDocx;
using mkdemo::MakeJpeg;
using mkdemo::MakePdf;

// 196608 sectors of 512 bytes are 100663296 bytes, the 96 MiB of the layout; every volume below
// must end before the next one starts.
constexpr uint32_t kDiskSectors = 196608;
// The FAT32 volume covers sectors 2048 to 72047, which leaves a gap of 52 sectors before the
// floppy-sized volume at 72100.
constexpr uint32_t kFat32Start = 2048, kFat32Sectors = 70000;
// 2880 sectors of 512 bytes make 1474560 bytes; this volume ends at sector 74979, below the
// extended partition at 76000.
constexpr uint32_t kLostStart = 72100, kLostSectors = 2880;
// The extended partition runs from 76000 to the end of the disk, 196608 - 76000 = 120608 sectors,
// so both logical volumes must fit inside it.
constexpr uint32_t kExtStart = 76000, kExtSectors = kDiskSectors - kExtStart;
// The first EBR sits on the extended partition's own first sector, and its volume starts 63
// sectors later; 76063 + 60000 = 136063 stays below the second EBR at 136100.
constexpr uint32_t kArchiveEbr = 76000, kArchiveStart = 76063, kArchiveSectors = 60000;
// The second volume keeps the same 63-sector offset after its EBR; 136163 + 40000 = 176163 leaves
// the rest of the extended partition unused.
constexpr uint32_t kWipedEbr = 136100, kWipedStart = 136163, kWipedSectors = 40000;

// Only the modification time is set, and its seconds are always zero; hour and minute default to
// 10:00, so At(2023, 8, 1) means 10:00:00 on that day.
FileOptions At(int year, int month, int day, int hour = 10, int minute = 0) {
  FileOptions o;
  o.modified = DateTime{year, month, day, hour, minute, 0};
  return o;
}

// hiddenSectors takes the volume's first absolute sector, so each caller must pass the same start
// that main later gives to the partition tables and to Disk::Place.
VolumeParams MakeParams(uint32_t sectors, uint32_t start, const char* label, uint32_t id) {
  VolumeParams s;
  s.totalSectors = sectors;
  s.hiddenSectors = start;
  s.label = label;
  s.volumeId = id;
  s.oemName = "MSWIN4.1";
  return s;
}

// Every line ends with CR LF, the last one included; an empty list gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Files are added first and damaged afterwards, so each reuse, freeing and deletion acts on
// entries and clusters that already exist.
Volume BuildMain() {
  Volume v(MakeParams(kFat32Sectors, kFat32Start, "DEMO DISK", 0x2024D1A0));
  v.AddFolder("/Photos", At(2023, 8, 1));
  v.AddFolder("/Photos/Holiday 2023", At(2023, 8, 20));
  v.AddFile("/Photos/Holiday 2023/Beach at sunset.jpg",
            MakeJpeg(640, 480, 0, "Beach at sunset, Algarve"), At(2023, 8, 14, 19, 42));
  v.AddFile("/Photos/Holiday 2023/Mountain hike.jpg", MakeJpeg(640, 480, 1, "Mountain hike, day 3"),
            At(2023, 8, 16, 11, 5));
  v.AddFile("/Photos/Holiday 2023/家庭合影.jpg", MakeJpeg(512, 384, 2, "Family picture"),
            At(2023, 8, 18, 17, 30));
  v.AddFile("/Photos/Holiday 2023/Old harbour.jpg", MakeJpeg(640, 480, 3, "Old harbour at night"),
            At(2023, 8, 19, 22, 10));
  v.AddFile("/Photos/IMG_0042.JPG", MakeJpeg(160, 120, 4, "IMG_0042"), At(2024, 1, 6, 9, 12));
  v.AddFile("/Photos/Party invitation.jpg", MakeJpeg(640, 480, 4, "Party invitation"),
            At(2024, 2, 2, 20, 0));
  v.AddFile("/Photos/Lost kitten.jpg", MakeJpeg(576, 432, 5, "Lost kitten poster"),
            At(2024, 3, 9, 8, 45));

  v.AddFolder("/Documents", At(2024, 1, 2));
  FileOptions fragmented = At(2024, 4, 30, 16, 20);
  // Only this file asks for fragmented placement; every other file keeps the placement that At
  // leaves at its default.
  fragmented.placement = fatimg::Placement::Fragmented;
  v.AddFile("/Documents/Annual report 2024.pdf",
            MakePdf("Annual report 2024", {"Revenue grew by 12 percent over the previous year.",
                                           "The new branch office opened in March.",
                                           "Outlook: steady growth, two new products in autumn."}),
            fragmented);
  v.AddFile("/Documents/Meeting notes.docx",
            MakeDocx({"Meeting notes, 14 May 2024", "Present: Anna, Ben, 李明",
                      "1. Budget for the summer campaign approved.",
                      "2. Website relaunch moved to September."}),
            At(2024, 5, 14, 15, 0));
  v.AddFile("/Documents/readme.txt",
            Lines({"This disk is the demo image of the recovery program.",
                   "Browse it, list its deleted files, search it for lost data."}),
            At(2024, 5, 17, 12, 0));
  v.AddFile("/Documents/项目计划书.txt",
            Lines({"项目计划书", "第一阶段：需求分析（三月）", "第二阶段：设计与实现（四月至六月）",
                   "第三阶段：测试与发布（七月）"}),
            At(2024, 3, 1, 9, 30));
  v.AddFile("/Documents/Draft contract.pdf",
            MakePdf("Draft contract", {"Between the parties named below.", "Draft 2, not signed."}),
            At(2024, 2, 20, 14, 0));
  v.AddFile("/Documents/旧的笔记.txt", Lines({"旧的笔记", "记得备份照片。"}), At(2023, 11, 5));
  v.AddFolder("/Documents/Letters", At(2024, 2, 1));
  v.AddFile("/Documents/Letters/To the landlord.txt",
            Lines({"Dear Mr. Smith,", "the heating in the flat has failed again.", "Kind regards"}),
            At(2024, 2, 1, 18, 0));

  v.AddFolder("/Old Scans", At(2022, 6, 1));
  v.AddFile("/Old Scans/scan 001.jpg", MakeJpeg(240, 320, 2, "scan 001"), At(2022, 6, 1, 10, 1));
  v.AddFile("/Old Scans/scan 002.jpg", MakeJpeg(240, 320, 3, "scan 002"), At(2022, 6, 1, 10, 2));

  v.AddFolder("/Tax papers 2019", At(2020, 4, 1));
  v.AddFile("/Tax papers 2019/receipt.pdf", MakePdf("Receipt", {"Paid: 240.00 EUR", "Thank you."}),
            At(2020, 4, 2));
  v.AddFile("/Tax papers 2019/summary.txt", Lines({"Tax 2019", "Refund expected in June."}),
            At(2020, 4, 3));

  // A lost folder: its entry was reused by a later file, its clusters freed; its
  // own entries and data are still on the disk.
  v.OverwriteEntry("/Tax papers 2019", "/shopping list.txt",
                   Bytes(Lines({"milk", "bread", "apples"})), At(2024, 5, 10, 8, 0));
  // After the folder's entry has been reused, the folder's chain and the chains of both its files
  // are freed by their old paths.
  v.FreeChain("/Tax papers 2019");
  v.FreeChain("/Tax papers 2019/receipt.pdf");
  v.FreeChain("/Tax papers 2019/summary.txt");
  // A lost file: the picture's entry was reused, only its data remains.
  v.OverwriteEntry("/Photos/Lost kitten.jpg", "/Photos/kitten notes.txt",
                   Bytes(Lines({"Kitten found on 10 March."})), At(2024, 3, 10, 12, 0));
  v.FreeChain("/Photos/Lost kitten.jpg");

  // Deleted, and still recoverable ("good").
  v.Delete("/Photos/Holiday 2023/Old harbour.jpg");
  v.Delete("/Documents/Draft contract.pdf");
  v.Delete("/Documents/旧的笔记.txt");
  // Deleting the folder also covers the two scans it holds, which the summary in main lists as
  // recoverable.
  v.Delete("/Old Scans");
  // Deleted, then partly overwritten ("poor"): a later file took its first cluster.
  uint32_t invitation = v.FirstCluster("/Photos/Party invitation.jpg");
  v.Delete("/Photos/Party invitation.jpg");
  v.SetAllocationCursor(invitation);
  v.AddFile("/Photos/camera manual.pdf", MakePdf("Camera manual", {"Charge the battery first."}),
            At(2024, 4, 2, 10, 0));
  return v;
}

Volume BuildArchive() {
  Volume v(MakeParams(kArchiveSectors, kArchiveStart, "ARCHIVE", 0x2024A2C1));
  v.AddFolder("/Backups", At(2022, 1, 10));
  v.AddFolder("/Backups/2022", At(2022, 12, 31));
  v.AddFile(
      "/Backups/2022/contacts.txt",
      Lines({"Anna Berg;+49 30 1234567", "Ben Carter;+44 20 7946 0000", "王芳;+86 10 6552 9988"}),
      At(2022, 12, 31, 23, 0));
  v.AddFile("/Backups/2022/photos.zip",
            mkdemo::MakeZip({{"garden.jpg", MakeJpeg(160, 120, 1, "garden")},
                             {"snow.jpg", MakeJpeg(160, 120, 2, "snow")}}),
            At(2022, 12, 31, 23, 5));
  v.AddFolder("/客户资料", At(2023, 3, 3));
  v.AddFile("/客户资料/合同 2023.pdf", MakePdf("Contract 2023", {"Customer copy."}),
            At(2023, 3, 3));
  v.AddFile("/客户资料/Price list.docx",
            MakeDocx({"Price list 2023", "Item A: 10.00", "Item B: 12.50"}), At(2023, 3, 4));
  v.AddFile("/Old invoice.pdf", MakePdf("Invoice 2021-117", {"Amount due: 99.00"}),
            At(2021, 11, 7));
  v.Delete("/Old invoice.pdf");
  return v;
}

Volume BuildWiped() {
  Volume v(MakeParams(kWipedSectors, kWipedStart, "OLD BACKUP", 0x2019B0B0));
  v.AddFolder("/Pictures 2019", At(2019, 7, 1));
  v.AddFile("/Pictures 2019/lake.jpg", MakeJpeg(320, 240, 1, "Lake"), At(2019, 7, 2));
  v.AddFile("/Pictures 2019/city.jpg", MakeJpeg(320, 240, 3, "City at night"), At(2019, 7, 3));
  v.AddFolder("/Letters", At(2019, 9, 1));
  v.AddFile("/Letters/Application.docx",
            MakeDocx({"Application", "I hereby apply for the position."}), At(2019, 9, 2));
  v.AddFile("/Letters/备忘录.txt", Lines({"备忘录", "九月交房租。"}), At(2019, 9, 5));
  // A log long enough to fill FAT sectors with runs of links, and enough 8.3 names
  // to fill the first root sector: what a rebuild without boot sector needs to see.
  std::vector<std::string> log;
  // day % 28 + 1 keeps the date in 1..28 while the run number counts up to 400, so the log has 400
  // lines of roughly 60 bytes each.
  for (int day = 1; day <= 400; ++day) {
    log.push_back("2019-10-" + std::to_string(day % 28 + 1) + " backup run " + std::to_string(day) +
                  ": 1873 files copied, 0 errors, verified.");
  }
  v.AddFile("/BACKUP.LOG", Lines(log), At(2019, 10, 31));
  // The two folders, the log and these twelve names take 15 of the 16 32-byte entries that one
  // 512-byte root sector holds.
  for (int i = 1; i <= 12; ++i) {
    v.AddFile("/DISK" + std::to_string(i) + ".TXT",
              Lines({"Contents of backup disk " + std::to_string(i) + "."}), At(2019, 10, i));
  }
  // The boot sector is wiped only after every folder and file of this volume has been added.
  v.WipeBootSector();
  return v;
}

Volume BuildLost() {
  // main gives this volume no partition entry; it only places its bytes at kLostStart.
  Volume v(MakeParams(kLostSectors, kLostStart, "FLOPPY COPY", 0x1999F10F));
  v.AddFile("/NOTES.TXT", Lines({"Copied from the old floppy disk."}), At(1999, 12, 31, 23, 59));
  v.AddFile("/Recipe for apple pie.txt", Lines({"6 apples, 200 g flour, 100 g butter, sugar."}),
            At(2000, 1, 2));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is required, and --help on its own is taken as a request for usage, not
  // as a file name.
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(argc == 2 ? stdout : stderr, "usage: mkdemo OUT.img\n");
    // Help prints to stdout and exits 0; a wrong argument count prints the usage to stderr and
    // exits 64.
    return argc == 2 ? 0 : 64;
  }
  try {
    fatimg::Disk disk(kDiskSectors);
    // Slot 0 lists the first volume; its start and size repeat kFat32Start and kFat32Sectors,
    // which BuildMain also uses.
    disk.SetMbrEntry(0, 0x0C, kFat32Start, kFat32Sectors, 0x80);
    // Slot 1 holds the extended partition, and the logical volumes below are chained inside it
    // through EBRs at kArchiveEbr and kWipedEbr.
    disk.SetExtended(1, kExtStart, kExtSectors);
    disk.AddLogical(0x06, kArchiveEbr, kArchiveStart, kArchiveSectors);
    disk.AddLogical(0x06, kWipedEbr, kWipedStart, kWipedSectors);
    disk.Place(kFat32Start, BuildMain());
    // The lost volume is placed at kLostStart, and no table entry points at it.
    disk.Place(kLostStart, BuildLost());
    disk.Place(kArchiveStart, BuildArchive());
    disk.Place(kWipedStart, BuildWiped());
    disk.WriteTo(argv[1]);
  } catch (const std::exception& e) {
    // Any exception from building, placing or writing ends up here; it is reported with the output
    // path and exits with 73, so the summary below is not printed.
    std::fprintf(stderr, "mkdemo: %s: %s\n", argv[1], e.what());
    return 73;
  }
  // The four start sectors come from the constants, but the names and kinds of damage are fixed
  // text that must be kept in step with BuildMain and BuildArchive by hand.
  std::printf(
      "%s: a 96 MiB demo disk (sparse). Its MBR lists a FAT32 volume \"DEMO DISK\" at sector %u "
      "and "
      "an extended partition with two FAT16 volumes: \"ARCHIVE\" at sector %u and \"OLD BACKUP\" "
      "at "
      "sector %u, whose boot sector is wiped. \"DEMO DISK\" holds photos (JPEG), documents (PDF, "
      "DOCX, text) and Chinese names; deleted in good condition: Photos/Holiday 2023/Old "
      "harbour.jpg, Documents/Draft contract.pdf, Documents/旧的笔记.txt and the folder Old Scans "
      "with two scans; deleted in poor condition: Photos/Party invitation.jpg, whose first cluster "
      "a later file took; a lost folder \"Tax papers 2019\" and a lost picture \"Lost kitten.jpg\" "
      "whose entries were reused; Documents/Annual report 2024.pdf is fragmented. \"ARCHIVE\" "
      "holds "
      "backups and a deleted invoice; a FAT12 volume \"FLOPPY COPY\" at sector %u is listed in no "
      "partition table.\n",
      argv[1], kFat32Start, kArchiveStart, kWipedStart, kLostStart);
  return 0;
}
