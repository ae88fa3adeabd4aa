/*
 * Tests reading file content from a FAT16 image held in memory, through the drive's content cursor
 * and through the TFATStream wrapper. Each test builds a volume with fatimg and opens a TMemDrive
 * over it. It then calls OpenContent to set a cursor to a first cluster and a size, followed by
 * SeekContent or ReadContent, which move the cursor's Offset and Cluster along. The last argument
 * of each read picks how clusters are followed: with 1 the chain is followed, while with 0
 * clusters are read one after another, which is how freed chains are read back here. The drive's
 * Reads counter and its Failing sector set let tests check sector buffering and unreadable
 * sectors.
 */
#include <gtest/gtest.h>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "memdrive.h"

using namespace pelmore;
using fatfs_test::TMemDrive;

namespace {

// Builds a FAT16 volume of 5000 clusters with the given sectors per cluster, so that each test can
// pick a cluster size that makes its reads cross the boundary it is testing.
fatimg::Volume Volume(uint8_t spc) {
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  volParams.sectorsPerCluster = spc;
  return fatimg::Volume(volParams);
}

// Reads a whole range piece by piece, appending each piece, until ReadContent fails or returns 0
// bytes. The first test shows that 0 bytes is what a read at the end of the size returns. A small
// piece, such as 700 against 512-byte clusters, makes reads straddle cluster boundaries.
std::vector<uint8_t> ReadAll(TFATdrive& drive, uint32_t first, uint32_t size, uint8_t fat,
                             uint32_t piece = 65536) {
  ContentCursor cursor;
  drive.OpenContent(first, size, cursor);
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(piece);
  uint32_t n = 0;
  while (drive.ReadContent(cursor, piece, buffer.data(), fat, n) && n > 0)
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

}  // namespace

// An empty range (cluster 0, size 0) reads successfully with 0 bytes. A 1000-byte file comes back
// whole from one 65536-byte request, and the next read succeeds with 0. Once the Offset is past
// the size, the read fails.
TEST(Content, ReadsUpToTheSizeAndThenNothing) {
  auto vol = Volume(8);
  const auto data = fatimg::PatternBytes(1000, 4);
  vol.AddFile("/F.BIN", data);
  vol.AddFile("/EMPTY.BIN", "");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  ContentCursor cursor;
  std::vector<uint8_t> buffer(65536);
  // Starts at 99 so that the check below proves ReadContent wrote 0, rather than leaving n as it
  // was.
  uint32_t n = 99;
  drive.OpenContent(0, 0, cursor);
  EXPECT_TRUE(drive.ReadContent(cursor, 100, buffer.data(), 1, n));
  EXPECT_EQ(n, 0u);

  drive.OpenContent(vol.FirstCluster("/F.BIN"), 1000, cursor);
  ASSERT_TRUE(drive.ReadContent(cursor, 65536, buffer.data(), 1, n));
  EXPECT_EQ(n, 1000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
  EXPECT_TRUE(drive.ReadContent(cursor, 65536, buffer.data(), 1, n));
  EXPECT_EQ(n, 0u);
  cursor.Offset = 1001;  // beyond the end
  // A cursor exactly at the size reads 0 bytes and succeeds; one byte past it is an error.
  EXPECT_FALSE(drive.ReadContent(cursor, 10, buffer.data(), 1, n));
}

// With 512-byte sectors, seeking to 500 leaves 12 bytes in the first sector. The two 5-byte reads
// stay inside it, so only one device read is counted. The 10-byte read then takes bytes 510–511
// and 512–519, which leaves Offset at 520.
TEST(Content, ReadsAcrossSectorsFromOneBufferedSector) {
  auto vol = Volume(4);
  const auto data = fatimg::PatternBytes(4000, 5);
  vol.AddFile("/F.BIN", data);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  ContentCursor cursor;
  drive.OpenContent(vol.FirstCluster("/F.BIN"), 4000, cursor);
  ASSERT_TRUE(drive.SeekContent(cursor, 500, 1));
  uint8_t buffer[16];
  uint32_t n = 0;
  // Reads is counted from here, so only the reads made by the two ReadContent calls below are
  // measured.
  const uint32_t reads = drive.Reads;
  ASSERT_TRUE(drive.ReadContent(cursor, 5, buffer, 1, n));
  ASSERT_TRUE(drive.ReadContent(cursor, 5, buffer + 5, 1, n));  // still the first sector
  EXPECT_EQ(drive.Reads - reads, 1u);
  EXPECT_EQ(n, 5u);
  ASSERT_TRUE(drive.ReadContent(cursor, 10, buffer, 1, n));  // 2 bytes of one sector, 8 of the next
  EXPECT_EQ(n, 10u);
  EXPECT_TRUE(std::equal(buffer, buffer + 10, data.begin() + 510));
  EXPECT_EQ(cursor.Offset, 520u);
}

// Each cluster is one 512-byte sector. FRAG.BIN is five clusters placed apart, read through its
// chain in 700-byte pieces. CONT.BIN is 3 × 512 + 17 = 1553 bytes, stored contiguously and then
// deleted, which frees its chain.
TEST(Content, ChainsConsecutiveClustersAndBrokenChains) {
  auto vol = Volume(1);
  fatimg::FileOptions fragmented;
  fragmented.placement = fatimg::Placement::Fragmented;
  const auto frag = fatimg::PatternBytes(5 * 512, 6);
  vol.AddFile("/FRAG.BIN", frag, fragmented);
  const auto cont = fatimg::PatternBytes(3 * 512 + 17, 7);
  vol.AddFile("/CONT.BIN", cont);
  vol.Delete("/CONT.BIN");  // the chain is freed: only consecutive reading finds it
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  const uint32_t contFirst = vol.Info("/CONT.BIN").firstCluster;
  EXPECT_EQ(ReadAll(drive, vol.FirstCluster("/FRAG.BIN"), frag.size(), 1, 700), frag);
  // With 0 the clusters after the first are read in order, which returns the contiguous file even
  // though its chain is freed.
  EXPECT_EQ(ReadAll(drive, contFirst, cont.size(), 0), cont);
  // A freed chain followed in FAT 1 reads the free clusters, as consecutive
  // reading does; it never repeats its first cluster.
  EXPECT_EQ(ReadAll(drive, contFirst, cont.size(), 1), cont);
}

// F.BIN spans six clusters placed apart, and chain entry 3 is set to 1. Seeking to 3 × 512 + 5 =
// 1541 stays in chain[3]. Seeking to 2048 crosses the broken link and lands on chain[3] + 1, not
// chain[4]. Seeking to the size itself fails.
TEST(Content, SeeksStopAtBrokenLinksAndAnUnreadableSectorReadsAsZeros) {
  auto vol = Volume(1);
  fatimg::FileOptions fragmented;
  fragmented.placement = fatimg::Placement::Fragmented;
  const auto data = fatimg::PatternBytes(6 * 512, 8);
  vol.AddFile("/F.BIN", data, fragmented);
  const auto chain = vol.Chain("/F.BIN");
  vol.SetChainEntry("/F.BIN", 3, 1);  // the link after the fourth cluster is reserved
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  ContentCursor cursor;
  drive.OpenContent(chain[0], data.size(), cursor);
  EXPECT_TRUE(drive.SeekContent(cursor, 3 * 512 + 5, 1));
  EXPECT_EQ(cursor.Cluster, chain[3]);
  // Past the broken link the run goes on with the free cluster after the break.
  EXPECT_TRUE(drive.SeekContent(cursor, 4 * 512, 1));
  EXPECT_EQ(cursor.Cluster, chain[3] + 1);
  EXPECT_NE(cursor.Cluster, chain[4]);
  EXPECT_FALSE(drive.SeekContent(cursor, data.size(), 1));

  // With chain[1]'s sector unreadable, a 4096-byte read from the start returns 1024 bytes: 512
  // good bytes from chain[0], then 512 zeros in place of the failing sector. After Failing is
  // cleared, the cursor goes on at offset 1024, in chain[2].
  drive.Failing.insert(drive.ClusterToSector(chain[1]));
  drive.OpenContent(chain[0], data.size(), cursor);
  // Filled with 0xEE so that zeros in bytes 512–1023 can only have been written by the read.
  std::vector<uint8_t> buffer(4096, 0xEE);
  uint32_t n = 0;
  ASSERT_TRUE(drive.ReadContent(cursor, 4096, buffer.data(), 1, n));
  EXPECT_EQ(n, 1024u);  // the read ends behind the unreadable sector
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 512, buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + 512, buffer.begin() + 1024, [](uint8_t b) { return b == 0; }));
  drive.Failing.clear();
  ASSERT_TRUE(drive.ReadContent(cursor, 512, buffer.data(), 1, n));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, data.begin() + 1024));
}

// Seek origin 0 counts from the start and origin 2 from the end, so −50 from 3000 gives 2950. A
// 100-byte read there returns the 50 bytes left, the next read returns 0, and Write returns 0.
TEST(Content, StreamReadsSeeksAndFindsItsSize) {
  auto vol = Volume(2);
  const auto data = fatimg::PatternBytes(3000, 9);
  vol.AddFile("/F.BIN", data);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TFATStream stream(drive, vol.FirstCluster("/F.BIN"), 3000, 1);
  uint8_t buffer[100];
  EXPECT_EQ(stream.Seek(1200, 0), 1200);
  EXPECT_EQ(stream.GetSize(), 3000);
  EXPECT_EQ(stream.Position, 1200);
  EXPECT_EQ(stream.Read(buffer, 100), 100);
  EXPECT_TRUE(std::equal(buffer, buffer + 100, data.begin() + 1200));
  EXPECT_EQ(stream.Position, 1300);
  EXPECT_EQ(stream.Seek(-50, 2), 2950);
  EXPECT_EQ(stream.Read(buffer, 100), 50);
  EXPECT_TRUE(std::equal(buffer, buffer + 50, data.begin() + 2950));
  EXPECT_EQ(stream.Read(buffer, 100), 0);
  EXPECT_EQ(stream.Write(buffer, 10), 0);
}

// For sector sizes of 1024, 2048 and 4096, BytesPerSector must come from the boot sector. The file
// is three 2-sector clusters plus 123 bytes, so it ends partway through a cluster. Its deleted
// copy GONE.BIN is listed with a leading 0xE5 and is read back with 0, cluster after cluster.
TEST(Content, LargerSectorsAreSizedByTheBootSector) {
  for (uint16_t sectorSize : {1024, 2048, 4096}) {
    fatimg::VolumeParams volParams;
    volParams.type = fatimg::FatType::Fat16;
    volParams.clusterCount = 5000;
    volParams.bytesPerSector = sectorSize;
    volParams.sectorsPerCluster = 2;
    fatimg::Volume vol(volParams);
    vol.AddFolder("/Sub folder");
    const auto data = fatimg::PatternBytes(3 * sectorSize * 2 + 123, sectorSize);
    vol.AddFile("/Sub folder/Data file.bin", data);
    vol.AddFile("/Sub folder/GONE.BIN", data);
    vol.Delete("/Sub folder/GONE.BIN");
    TMemDrive drive(vol);
    ASSERT_TRUE(drive.Open(true)) << sectorSize;
    EXPECT_EQ(drive.BytesPerSector, sectorSize);
    auto& root = fatfs_test::Root(drive);
    ASSERT_EQ(fatfs_test::ListNames(root, true), std::vector<std::string>{"Sub folder/"});
    // The folder is the root's only entry, so item 0 is cast. The false third argument makes the
    // deleted view list the live file as well.
    auto* sub = dynamic_cast<TFATDirectory*>((*root.Items)[0].get());
    ASSERT_EQ(fatfs_test::ListNames(*sub, true, false),
              (std::vector<std::string>{"Data file.bin", "\xE5ONE.BIN"}));
    EXPECT_EQ(ReadAll(drive, vol.FirstCluster("/Sub folder/Data file.bin"), data.size(), 1, 1000), data);
    EXPECT_EQ(ReadAll(drive, vol.Info("/Sub folder/GONE.BIN").firstCluster, data.size(), 0), data);
  }
}
