// The demo disk: deterministic, its intact volumes clean for fsck.fat and listed
// by mtools, and each kind of damage it advertises present in the raw bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixtures_test/support.h"

#ifdef MKDEMO_PATH

namespace {

// Sector numbers (512 bytes each) of the volumes on the demo disk, and their sizes. kLost at 72100
// lies after the main volume's end (2048 + 70000 = 72048) and before kArchive, and the sfdisk
// check below expects no table to list it. kWiped is the start that sfdisk lists for a third
// partition of 40000 sectors, whose first sector must be all zero.
constexpr uint64_t kMain = 2048, kMainSectors = 70000, kLost = 72100, kLostSectors = 2880,
                   kArchive = 76063, kArchiveSectors = 60000, kWiped = 136163;

// Builds the disk once for the whole suite by running the mkdemo tool, so every test reads the
// same image. The pointers are static because SetUpTestSuite is static, and they are freed in
// TearDownTestSuite.
class Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image_ = new std::string(fxtest::TempPath("demo.img"));
    // Any image left by an earlier run is removed so the tool writes a fresh file.
    std::remove(image_->c_str());
    auto r = fatimg::RunTool({MKDEMO_PATH, *image_});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The tool's printed output is kept as the summary that SameBytesOnEveryRun inspects.
    summary_ = new std::string(r.output);
  }
  static void TearDownTestSuite() {
    std::remove(image_->c_str());
    delete image_;
    delete summary_;
  }
  // A volume cut out of the disk into a file of its own, for fsck.fat.
  static std::string Extract(uint64_t start, uint64_t sectors, const std::string& name) {
    std::string path = fxtest::TempPath(name);
    // Sector numbers become byte offsets at 512 bytes a sector. For the floppy copy that is 72100
    // × 512 = 36915200 bytes in and 2880 × 512 = 1474560 bytes long.
    auto bytes = fxtest::ReadRange(*image_, start * 512, sectors * 512);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Offsets (within the volume) of 32-byte records whose first 11 bytes are `name`.
  static std::vector<size_t> FindRecords(const std::vector<uint8_t>& vol, const std::string& name) {
    std::vector<size_t> out;
    // Matches count only at multiples of 32 from the volume's start, and a partial record at the
    // end is never compared. Only the first 11 bytes are compared, so `name` must hold at least 11
    // characters.
    for (size_t off = 0; off + 32 <= vol.size(); off += 32)
      if (std::memcmp(vol.data() + off, name.data(), 11) == 0) out.push_back(off);
    return out;
  }
  static std::string* image_;
  static std::string* summary_;
};
std::string* Demo::image_ = nullptr;
std::string* Demo::summary_ = nullptr;

TEST_F(Demo, SameBytesOnEveryRun) {
  std::string again = fxtest::TempPath("again.img");
  auto r = fatimg::RunTool({MKDEMO_PATH, again});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(fxtest::FileSize(again), fxtest::FileSize(*image_));
  // Compares the two images in 8 MiB (8 << 20 = 8388608 byte) chunks and prints the offset of the
  // first chunk that differs.
  for (uint64_t off = 0; off < fxtest::FileSize(again); off += 8 << 20)
    ASSERT_EQ(fxtest::ReadRange(again, off, 8 << 20), fxtest::ReadRange(*image_, off, 8 << 20))
        << off;
  std::remove(again.c_str());
  EXPECT_NE(summary_->find("DEMO DISK"), std::string::npos) << *summary_;
  // Run with no image path, the tool must exit with code 64.
  EXPECT_EQ(fatimg::RunTool({MKDEMO_PATH}).exitCode, 64);
}

TEST_F(Demo, PartitionsAndIntactVolumes) {
  auto wiped = fxtest::ReadRange(*image_, kWiped * 512, 512);
  EXPECT_TRUE(std::all_of(wiped.begin(), wiped.end(), [](uint8_t b) { return b == 0; }));
  auto mbr = fxtest::ReadRange(*image_, 0, 512);
  // MBR partition entries start at byte 446 and are 16 bytes each. Byte 4 of an entry is its type
  // and bytes 8 to 11 are its first sector, so the first entry is at 446 and the second at 462.
  EXPECT_EQ(mbr[446 + 4], 0x0C);
  EXPECT_EQ(fatimg::Le32(mbr, 446 + 8), kMain);
  EXPECT_EQ(mbr[462 + 4], 0x0F);
  if (fatimg::HaveTool("sfdisk")) {  // a second opinion on the tables, where installed
    auto dump = fatimg::RunTool({"sfdisk", "-d", *image_});
    EXPECT_EQ(dump.exitCode, 0) << dump.output;
    // These strings must match the column padding of sfdisk -d exactly.
    for (const char* want : {"start=        2048, size=       70000, type=c",
                             "start=       76063, size=       60000, type=6",
                             "start=      136163, size=       40000, type=6"})
      EXPECT_NE(dump.output.find(want), std::string::npos) << want << "\n" << dump.output;
    EXPECT_EQ(dump.output.find("72100"), std::string::npos) << "the floppy copy is in no table";
  }

  FX_NEED_TOOL("fsck.fat");
  // Each intact volume is cut into a file of its own, and fsck.fat -n must then report no errors
  // on it.
  for (auto [start, sectors, name] : {std::tuple{kMain, kMainSectors, "main.img"},
                                      std::tuple{kArchive, kArchiveSectors, "archive.img"},
                                      std::tuple{kLost, kLostSectors, "floppy.img"}}) {
    std::string part = Extract(start, sectors, name);
    auto fsck = fxtest::Fsck(part);
    EXPECT_EQ(fsck.exitCode, 0) << name << "\n" << fsck.output;
    std::remove(part.c_str());
  }
  FX_NEED_TOOL("mdir");
  // mdir reaches the main volume through the "@@" byte-offset suffix: 2048 × 512 = 1048576.
  std::string main = fxtest::Mdir(*image_, kMain * 512);
  for (const char* name : {"Beach at sunset.jpg", "家庭合影.jpg", "Annual report 2024.pdf",
                           "Meeting notes.docx", "项目计划书.txt", "shopping list.txt"})
    EXPECT_NE(main.find(name), std::string::npos) << name << "\n" << main;
  // Names of the deleted and lost items must not show up in a listing of the live directories.
  for (const char* gone :
       {"Old harbour", "Draft contract", "Old Scans", "Tax papers", "Lost kitten"})
    EXPECT_EQ(main.find(gone), std::string::npos) << gone;
  std::string archive = fxtest::Mdir(*image_, kArchive * 512);
  EXPECT_NE(archive.find("客户资料"), std::string::npos) << archive;
}

TEST_F(Demo, DeletedAndLostItemsOnTheMainVolume) {
  // Reads the whole main volume, 70000 × 512 bytes, into memory.
  auto vol = fxtest::ReadRange(*image_, kMain * 512, kMainSectors * 512);
  auto bpb = fxtest::ParseBpb(vol);
  ASSERT_EQ(bpb.type, 32);
  // The first cluster of a directory record: its high 16 bits are at 0x14 and its low 16 bits at
  // 0x1A.
  auto clusterOf = [&](size_t off) {
    return fatimg::Le16(vol, off + 0x14) * 65536u + fatimg::Le16(vol, off + 0x1A);
  };
  // Cluster 2 is the first in the data area. For example, with firstData 1000 and 8 sectors per
  // cluster, cluster 5 starts at (1000 + 3 × 8) × bps.
  auto clusterOffset = [&](uint32_t c) {
    return size_t(bpb.firstData + (c - 2) * bpb.spc) * bpb.bps;
  };

  // Good: deleted, first cluster still free. Poor: a later file took it.
  for (auto [name, good] : {std::pair{"\xE5LDHAR~1JPG", true}, std::pair{"\xE5RAFTC~1PDF", true},
                            std::pair{"\xE5LDSCA~1   ", true},
                            std::pair{"\xE5"
                                      "ARTYI~1JPG",
                                      false}}) {
    // The trace shows the 10 name characters that follow the 0xE5 byte.
    SCOPED_TRACE(std::string(name + 1, 10));
    std::string short11(name, 11);
    auto hits = FindRecords(vol, short11);
    ASSERT_EQ(hits.size(), 1u);
    uint32_t first = clusterOf(hits[0]);
    ASSERT_GE(first, 2u);
    // For a good record the FAT entry of its first cluster (first FAT copy) is still 0, meaning
    // free. For a poor one a later file claimed that cluster, so the entry is not 0.
    EXPECT_EQ(fxtest::RawFat(vol, 0, first) == 0, good);
    // The record just before a short record holds its long name: attribute byte 11 is 0x0F, and
    // its first byte is 0xE5 as well.
    EXPECT_EQ(vol[hits[0] - 32 + 11], 0x0F);  // its long-name record, deleted too
    EXPECT_EQ(vol[hits[0] - 32], 0xE5);
  }

  // The lost folder: no entry names it, but a free cluster still starts with "."
  // and ".." followed by its files.
  EXPECT_TRUE(FindRecords(vol, "TAXPAP~1   ").empty());
  // The lost folder is found through a file record that still lies inside it.
  auto receipts = FindRecords(vol, "RECEIPT PDF");
  ASSERT_EQ(receipts.size(), 1u);
  // Rounds the record's offset down to a cluster boundary. For example, with 512-byte sectors and
  // 8 sectors per cluster, offset 10000 becomes 8192. This is the folder's first cluster only if
  // RECEIPT lies there.
  size_t folderStart = receipts[0] / (bpb.bps * bpb.spc) * (bpb.bps * bpb.spc);
  EXPECT_EQ(std::string(vol.begin() + folderStart, vol.begin() + folderStart + 11), ".          ");
  // The "." record points to the folder's own cluster, so mapping that cluster back to bytes must
  // land on the same offset.
  uint32_t folderCluster = clusterOf(folderStart);
  EXPECT_EQ(clusterOffset(folderCluster), folderStart);
  EXPECT_EQ(fxtest::RawFat(vol, 0, folderCluster), 0u);

  // The lost picture: JPEG data at a free cluster's start, no entry left.
  EXPECT_TRUE(FindRecords(vol, "LOSTKI~1JPG").empty());
  const std::string marker = "Lost kitten poster";
  auto it = std::search(vol.begin(), vol.end(), marker.begin(), marker.end());
  ASSERT_NE(it, vol.end());
  // Rounds the marker's offset down to the start of its sector, where the JPEG start bytes FF D8
  // are expected.
  size_t jpeg = static_cast<size_t>(it - vol.begin()) / bpb.bps * bpb.bps;
  EXPECT_EQ(vol[jpeg], 0xFF);
  EXPECT_EQ(vol[jpeg + 1], 0xD8);
  // Turns a sector number into a cluster number: subtract firstData, divide by sectors per
  // cluster, add 2. For example, sector firstData + 16 with 8 sectors per cluster is cluster 4.
  uint32_t jpegCluster = static_cast<uint32_t>((jpeg / bpb.bps - bpb.firstData) / bpb.spc + 2);
  EXPECT_EQ(fxtest::RawFat(vol, 0, jpegCluster), 0u);
}

// The sample files are real: the pictures decode without a warning, the DOCX
// is a sound ZIP, the PDF carries its header and trailer.
TEST_F(Demo, SampleFilesAreGenuine) {
  FX_NEED_TOOL("mcopy");
  auto save = [](const std::vector<uint8_t>& bytes, const std::string& name) {
    std::string path = fxtest::TempPath(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  auto pdf = fxtest::Mcopy(*image_, "/Documents/Annual report 2024.pdf", kMain * 512);
  std::string text(pdf.begin(), pdf.end());
  // rfind from position 0 returns 0 only when the text starts with the header.
  EXPECT_EQ(text.rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_NE(text.find("startxref"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");

  if (fatimg::HaveTool("identify")) {
    for (const char* photo :
         {"/Photos/Holiday 2023/Beach at sunset.jpg", "/Photos/Holiday 2023/家庭合影.jpg"}) {
      auto jpeg = fxtest::Mcopy(*image_, photo, kMain * 512);
      ASSERT_GT(jpeg.size(), 1000u);
      // A JFIF file carries "JFIF" and a NUL at bytes 6 to 10. The explicit length of 5 keeps the
      // NUL in the expected string.
      EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 11), std::string("JFIF\0", 5));
      std::string path = save(jpeg, "photo.jpg");
      // With -regard-warnings, identify exits nonzero on any warning, so a passing photo decodes
      // without one.
      auto r = fatimg::RunTool({"identify", "-regard-warnings", "-verbose", path});
      EXPECT_EQ(r.exitCode, 0) << photo << "\n" << r.output.substr(0, 400);
      std::remove(path.c_str());
    }
  }
  if (fatimg::HaveTool("unzip")) {
    std::string path =
        save(fxtest::Mcopy(*image_, "/Documents/Meeting notes.docx", kMain * 512), "notes.docx");
    // unzip -t tests every member's CRC, and its listing must include the main document part of a
    // DOCX.
    auto r = fatimg::RunTool({"unzip", "-t", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("word/document.xml"), std::string::npos) << r.output;
    std::remove(path.c_str());
  }
}

}  // namespace

#endif  // MKDEMO_PATH
