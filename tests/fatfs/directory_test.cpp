/*
 * Tests how FAT directories are listed from an image held in memory: long and short names, deleted
 * entries and their condition, damaged long-name runs, random records, loops in the folder tree
 * and in a folder's own chain, and paths and renames. Each test builds a volume with fatimg and,
 * where it needs to, damages it with PatchBytes or SetFat. It then opens a TMemDrive and lists
 * entries with ListNames, on Root(drive) or on folders found with Find. The second ListNames
 * argument selects the deleted view. Tests that change AppOptions hold an OptionsGuard, so later
 * tests see the options as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "fixtures/names.h"
#include "foundation/options.h"
#include "memdrive.h"

using namespace pelmore;
using fatfs_test::ListNames;
using fatfs_test::Root;
using fatfs_test::TMemDrive;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// A FAT16 volume of 5000 clusters with the label DATA. The label takes the root's first record,
// which is why the overlong-run test writes from byte 32.
fatimg::Volume Fat16() {
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  volParams.label = "DATA";
  return fatimg::Volume(volParams);
}

// Returns the first entry in the folder's current Items that is of type T and has exactly this
// Name, or nullptr. Items must already be filled, so it is called after ListNames or ReadEntries.
template <class T>
T* Find(TFATDirectory& dir, const std::string& name) {
  for (const auto& e : *dir.Items) {
    auto* t = dynamic_cast<T*>(e.get());
    if (t && t->Name == name) return t;
  }
  return nullptr;
}

// Copies all the options on construction and writes them back in the destructor. Changes to the
// code page or to the deleted-name characters therefore end with the test, even when an assertion
// returns early.
struct OptionsGuard {
  TOptions saved = AppOptions();
  ~OptionsGuard() { AppOptions() = saved; }
};

}  // namespace

// Live entries come out in directory order: long names in full, a short name with lower-case flags
// in lower case, and non-ASCII long names including one outside the BMP.
TEST(Directory, LiveListingWithLongLowerCaseAndForeignNames) {
  auto vol = Fat16();
  vol.AddFolder("/DOCS");
  vol.AddFile("/DOCS/A.TXT", "a");
  vol.AddFile("/Holiday in Rome.jpg", "jpg");
  fatimg::FileOptions lower;
  lower.lowerCaseFlags = true;
  vol.AddFile("/lower.txt", "l", lower);
  vol.AddFile("/Ärger café.txt", "x");
  vol.AddFile("/嗨 😀.txt", "y");  // U+55E8 is encoded with a leading 0xE5 byte
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  EXPECT_THAT(ListNames(Root(drive), false),
              ElementsAre("DOCS/", "Holiday in Rome.jpg", "lower.txt", "Ärger café.txt",
                          "嗨 😀.txt"));
  auto* docs = Find<TFATDirectory>(Root(drive), "DOCS");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->FirstCluster, vol.FirstCluster("/DOCS"));
  EXPECT_EQ(docs->Parent, &Root(drive));
  // "." and ".." are not entries.
  EXPECT_THAT(ListNames(*docs, false), ElementsAre("A.TXT"));
  auto* file = Find<TFATFile>(Root(drive), "Holiday in Rome.jpg");
  ASSERT_NE(file, nullptr);
  // Size 3 is the length of "jpg". The 0x20 attribute is the archive bit. Date and time are what
  // fatimg writes for a default DateTime.
  EXPECT_EQ(file->Size, 3u);
  EXPECT_EQ(file->Attributes, 0x20);
  EXPECT_EQ(file->Date, fatimg::DateTime{}.FatDate());
  EXPECT_EQ(file->Time, fatimg::DateTime{}.FatTime());
  // A live name whose UTF-8 begins with byte 0xE5 comes back from FixDeletedName unchanged.
  EXPECT_EQ(FixDeletedName("嗨 😀.txt"), "嗨 😀.txt");
}

// In the root, the deleted view lists deleted entries and the live folder, but not the live file
// LIVE.TXT. A deleted long name is recovered in full, while short-only names keep 0xE5 as their
// first byte. DOCUMENT keeps its chain and EMPTY has no data, and this gives them Good and Poor.
// FixDeletedName replaces the marker with DeletedCharAnsi, or with DeletedCharMultibyte when
// DeletedUseMultiByte is set.
TEST(Directory, DeletedViewKeepsDeletedEntriesWithTheirNamesAndCondition) {
  OptionsGuard guard;
  AppOptions().DeletedCharAnsi = "_";
  AppOptions().DeletedUseMultiByte = false;
  auto vol = Fat16();
  vol.AddFolder("/LIVE");
  vol.AddFile("/LIVE/KEEP.TXT", "keep");
  vol.AddFile("/LIVE/GONE.TXT", "gone");
  vol.Delete("/LIVE/GONE.TXT");
  const std::string longName = "A rather long name of three parts.txt";  // 37 characters
  vol.AddFile("/" + longName, fatimg::PatternBytes(2000, 3));
  vol.Delete("/" + longName);
  fatimg::FileOptions shortOnly;
  shortOnly.longName = fatimg::LongName::Never;
  vol.AddFile("/DOCUMENT.TXT", "doc", shortOnly);
  fatimg::DeleteOptions keepChain;
  keepChain.freeInFats = 0;  // its chain stays whole
  vol.Delete("/DOCUMENT.TXT", keepChain);
  vol.AddFile("/EMPTY.TXT", "", shortOnly);
  vol.Delete("/EMPTY.TXT");
  vol.AddFile("/LIVE.TXT", "live");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));

  EXPECT_THAT(ListNames(Root(drive), false), ElementsAre("LIVE/", "LIVE.TXT"));
  auto names = ListNames(Root(drive), true);
  EXPECT_THAT(names, ElementsAre("LIVE/", longName, "\xE5OCUMENT.TXT", "\xE5MPTY.TXT"));
  auto* deletedLong = Find<TFATFile>(Root(drive), longName);
  auto* document = Find<TFATFile>(Root(drive), "\xE5OCUMENT.TXT");
  auto* empty = Find<TFATFile>(Root(drive), "\xE5MPTY.TXT");
  ASSERT_TRUE(deletedLong && document && empty);
  EXPECT_EQ(deletedLong->Deleted, kEntryDeleted);
  EXPECT_EQ(deletedLong->Condition, kConditionGood);
  EXPECT_EQ(document->Condition, kConditionGood);  // its own chain is still whole
  EXPECT_EQ(empty->Condition, kConditionPoor);
  EXPECT_EQ(FixDeletedName(document->Name), "_OCUMENT.TXT");
  AppOptions().DeletedUseMultiByte = true;
  AppOptions().DeletedCharMultibyte = "〇";
  EXPECT_EQ(FixDeletedName(document->Name), "〇OCUMENT.TXT");

  // In the deleted view a live folder shows only its deleted files...
  auto* live = Find<TFATDirectory>(Root(drive), "LIVE");
  ASSERT_NE(live, nullptr);
  EXPECT_THAT(ListNames(*live, true), ElementsAre("\xE5ONE.TXT"));
  // ...and all of them when the caller asks for everything.
  EXPECT_THAT(ListNames(*live, true, false), ElementsAre("KEEP.TXT", "\xE5ONE.TXT"));
}

// INTACT keeps its cluster with its dot records and its file, so it is Good and lists its deleted
// file. REUSED's only cluster is overwritten with pattern bytes, so it is rated Poor and lists
// nothing. HasSubfolders counts the deleted folders only in the deleted view.
TEST(Directory, DeletedFolderWithoutItsDotEntriesIsPoor) {
  auto vol = Fat16();
  vol.AddFolder("/INTACT");
  vol.AddFile("/INTACT/IN.TXT", "in");
  vol.AddFolder("/REUSED");
  vol.Delete("/INTACT");
  // Taken while REUSED still exists, since the patch below needs that cluster's offset.
  const uint32_t reused = vol.FirstCluster("/REUSED");
  vol.Delete("/REUSED");
  vol.PatchBytes(vol.ClusterOffset(reused), fatimg::PatternBytes(512, 9));  // new data over it
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  EXPECT_THAT(ListNames(Root(drive), true), ElementsAre("\xE5NTACT/", "\xE5" "EUSED/"));
  auto* intact = Find<TFATDirectory>(Root(drive), "\xE5NTACT");
  ASSERT_NE(intact, nullptr);
  EXPECT_EQ(intact->Deleted, kEntryDeleted);
  EXPECT_EQ(intact->Condition, kConditionGood);
  // Listed all the same, as "poor", with nothing of the new data taken for records.
  auto* reusedDir = Find<TFATDirectory>(Root(drive), "\xE5" "EUSED");
  ASSERT_NE(reusedDir, nullptr);
  EXPECT_EQ(reusedDir->Condition, kConditionPoor);
  EXPECT_THAT(ListNames(*reusedDir, true), ElementsAre());
  EXPECT_THAT(ListNames(*intact, true), ElementsAre("\xE5N.TXT"));
  EXPECT_TRUE(Root(drive).HasSubfolders(true));
  EXPECT_FALSE(Root(drive).HasSubfolders(false));
}

// Four long-named files, two of them damaged. The first loses the start flag of its run, and the
// second's short name no longer matches the run's checksum. Both fall back to their short names.
// The third name of 255 characters needs ⌈255 / 13⌉ = 20 parts of 13 characters, and it is still
// joined.
TEST(Directory, LongNameRunsThatDoNotBelongAreNotUsed) {
  auto vol = Fat16();
  vol.AddFile("/First long name.txt", "1");
  vol.AddFile("/Second long name.txt", "2");
  const std::string longest(255, 'n');
  vol.AddFile("/" + longest, "3");
  vol.AddFile("/Fourth long name.txt", "4");
  const auto first = vol.Info("/First long name.txt");
  const auto second = vol.Info("/Second long name.txt");
  // Orphan: the first part of the name (bit 6) is gone.
  vol.PatchBytes(first.longEntryOffsets[0], std::vector<uint8_t>{0x01});
  // Mismatched checksum: the short name was changed by a tool that knew no long names.
  vol.PatchBytes(second.entryOffset, std::vector<uint8_t>{'X'});
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto names = ListNames(Root(drive), false);
  ASSERT_EQ(names.size(), 4u);
  // The expected name is built from the 32 raw bytes of the first file's short entry, so the check
  // holds whatever alias fatimg chose.
  EXPECT_EQ(names[0], ShortEntryName([&] {
              TDirRecord r{};
              auto b = vol.ReadBytes(first.entryOffset, 32);
              std::copy(b.begin(), b.end(), r.begin());
              return r;
            }()));
  EXPECT_EQ(names[1].substr(0, 1), "X");  // the short name, not "Second long name.txt"
  EXPECT_EQ(names[2], longest);          // all 20 parts joined
  EXPECT_EQ(names[3], "Fourth long name.txt");
}

// Twenty-one parts hold up to 21 × 13 = 273 characters, more than a 255-character name can need.
TEST(Directory, OverlongAndRandomRecordRunsEndCleanly) {
  auto vol = Fat16();
  // 21 long-name parts with one checksum before a short entry: more than a
  // name can have. The entry is listed under its short name.
  fatimg::Record shortEntry{};
  const auto shortName = fatimg::ParseShortName("OVER.TXT");
  std::copy(shortName.begin(), shortName.end(), shortEntry.begin());
  shortEntry[0x0B] = 0x20;
  const uint8_t sum = fatimg::ShortNameChecksum(shortName);
  std::vector<uint8_t> raw;
  for (int part = 21; part >= 1; --part) {
    fatimg::Record r{};
    // Parts are written from 21 down to 1, as a run is stored: highest part first, marked with
    // 0x40.
    r[0] = static_cast<uint8_t>(part | (part == 21 ? 0x40 : 0));
    // These offsets are the low bytes of the 13 UTF-16 characters in a long-name record.
    for (size_t at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) r[at] = 'z';
    r[0x0B] = 0x0F;
    r[0x0D] = sum;
    raw.insert(raw.end(), r.begin(), r.end());
  }
  raw.insert(raw.end(), shortEntry.begin(), shortEntry.end());
  // The root's byte offset, counted in the 512-byte sectors this volume has.
  const uint64_t root = static_cast<uint64_t>(vol.RootDirSector()) * 512;
  vol.PatchBytes(root + 32, raw);  // behind the volume label
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  EXPECT_THAT(ListNames(Root(drive), false), ElementsAre("OVER.TXT"));

  // Records of random bytes: odd names perhaps, but every walk ends.
  for (uint32_t variant = 1; variant <= 20; ++variant) {
    // Each of 20 patterns writes 512 × 32 bytes over the root, that is 512 records, on a fresh
    // copy of the image. Both buffers are invalidated so that records and FAT entries are read
    // from the new bytes. In each view, ReadEntries must keep no more items than records written,
    // and ForEachEntry must return.
    auto garbage = fatimg::PatternBytes(512 * 32, variant);
    // The image is reset for every variant, so the damage from earlier patterns does not pile up.
    drive.Bytes = vol.Bytes();
    std::copy(garbage.begin(), garbage.end(), drive.Bytes.begin() + static_cast<long>(root));
    drive.RecordBuffer.Invalidate();
    drive.FATBuffer.Invalidate();
    for (bool deletedView : {false, true}) {
      Root(drive).FreeItems();
      Root(drive).ReadEntries(deletedView, false);
      EXPECT_LE(Root(drive).Items->size(), 512u);
      Root(drive).ForEachEntry([](TFSObject*, void*) { return true; }, deletedView, false, true,
                               nullptr);
    }
  }
}

// The same stored bytes read differently under 437 and under 850. Because the drive is opened
// before either setting, the code page is applied when the names are listed, not at Open.
TEST(Directory, ShortNamesThroughTheCodePage) {
  OptionsGuard guard;
  auto vol = Fat16();
  fatimg::FileOptions raw;
  raw.longName = fatimg::LongName::Never;
  raw.shortName = "\x05" "BC.TXT";  // a name that really starts with byte 0xE5
  vol.AddFile("/one", "1", raw);
  raw.shortName = "\x9D" "X.TXT";
  vol.AddFile("/two", "2", raw);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  AppOptions().OemCodePage = 437;
  EXPECT_THAT(ListNames(Root(drive), false), ElementsAre("σBC.TXT", "¥X.TXT"));
  AppOptions().OemCodePage = 850;
  EXPECT_THAT(ListNames(Root(drive), false), ElementsAre("ÕBC.TXT", "ØX.TXT"));
}

// B gets a folder LOOP whose start cluster is patched to A's cluster. ForEachEntry reports every
// folder and file once, with paths from GetPath. LOOP is included in the report, but A is not
// walked again.
TEST(Directory, ForEachEntryWalksTheTreeOnceAndSurvivesLoops) {
  auto vol = Fat16();
  vol.AddFolder("/A");
  vol.AddFolder("/A/B");
  vol.AddFile("/A/B/F.TXT", "f");
  vol.AddFile("/A/G.TXT", "g");
  // A second entry in B that claims the cluster of A: a loop in the tree.
  vol.AddFolder("/A/B/LOOP");
  const auto loop = vol.Info("/A/B/LOOP");
  const uint32_t a = vol.FirstCluster("/A");
  // Bytes 0x1A–0x1B of an entry hold the low 16 bits of its first cluster, little-endian; on FAT16
  // these are the whole number.
  vol.PatchBytes(loop.entryOffset + 0x1A, std::vector<uint8_t>{uint8_t(a), uint8_t(a >> 8)});
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  std::vector<std::string> seen;
  auto collect = [](TFSObject* e, void* data) {
    auto* out = static_cast<std::vector<std::string>*>(data);
    // Folders are recorded with a trailing "/", and files as their folder's path plus "\" and the
    // name. LOOP therefore follows F.TXT, in B's record order.
    if (auto* d = dynamic_cast<TCustomDirectory*>(e)) out->push_back(d->GetPath(nullptr) + "/");
    if (auto* f = dynamic_cast<TCustomFile*>(e)) out->push_back(f->GetPath(nullptr) + "\\" + f->Name);
    return true;
  };
  EXPECT_TRUE(Root(drive).ForEachEntry(collect, false, false, true, &seen));
  // LOOP is reported but not entered: its cluster is A's, already walked.
  EXPECT_THAT(seen, ElementsAre("Root\\A/", "Root\\A\\B/", "Root\\A\\B\\F.TXT", "Root\\A\\B\\LOOP/",
                                "Root\\A\\G.TXT"));
  // The lists made for the walk are gone again.
  EXPECT_EQ(Root(drive).Items, nullptr);

  // A callback that says stop ends the whole walk.
  int calls = 0;
  // The counter reaches 1, and the walk continues; it reaches 2, and the walk stops. So there are
  // two calls, and ForEachEntry returns false.
  auto stop = [](TFSObject*, void* data) { return ++*static_cast<int*>(data) < 2; };
  EXPECT_FALSE(Root(drive).ForEachEntry(stop, false, false, true, &calls));
  EXPECT_EQ(calls, 2);
}

// GetPath(nullptr) gives the path from "Root". GetPath(base) gives the path relative to base,
// which is empty for base itself. A file's path is its folder's path, without its own name. The
// rename changes Name in memory, but rereading the folder still finds L.TXT.
TEST(Directory, PathsAndRenames) {
  auto vol = Fat16();
  vol.AddFolder("/DOCS");
  vol.AddFolder("/DOCS/LETTERS");
  vol.AddFile("/DOCS/LETTERS/L.TXT", "l");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  // Each level's live entries are read before Find searches it for the next one.
  Root(drive).ReadEntries(false, true);
  auto* docs = Find<TFATDirectory>(Root(drive), "DOCS");
  ASSERT_NE(docs, nullptr);
  docs->ReadEntries(false, true);
  auto* letters = Find<TFATDirectory>(*docs, "LETTERS");
  ASSERT_NE(letters, nullptr);
  letters->ReadEntries(false, true);
  auto* file = Find<TFATFile>(*letters, "L.TXT");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(docs->GetPath(nullptr), "Root\\DOCS");
  EXPECT_EQ(docs->GetPath(drive.RootDir), "DOCS");
  EXPECT_EQ(letters->GetPath(nullptr), "Root\\DOCS\\LETTERS");
  EXPECT_EQ(letters->GetPath(letters), "");
  EXPECT_EQ(file->GetPath(drive.RootDir), "DOCS\\LETTERS");
  EXPECT_EQ(file->GetPath(letters), "");
  EXPECT_TRUE(file->Rename("NEW.TXT"));
  EXPECT_EQ(file->Name, "NEW.TXT");
  letters->FreeItems();
  letters->ReadEntries(false, true);
  EXPECT_NE(Find<TFATFile>(*letters, "L.TXT"), nullptr);
}

// On FAT32 with 70000 clusters, LOOP's single cluster links to itself. Each record is made a
// long-name start (0x41, part 1 with bit 6) whose checksum differs from the one before, so no run
// ever completes. The listing is empty. GetNextEntry returns false after at most
// kMaxDirectoryRecords + 1 records and fewer than 7000 steps.
TEST(Directory, FolderInAChainLoopEndsAtTheFolderSizeLimit) {
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat32;
  volParams.clusterCount = 70000;
  fatimg::Volume vol(volParams);
  vol.AddFolder("/LOOP");
  const uint32_t first = vol.FirstCluster("/LOOP");
  vol.SetFat(first, first);  // the folder's only cluster links to itself
  // Every record a long-name start of its own run: no entry ever completes.
  std::vector<uint8_t> starts(512);
  for (size_t at = 0; at < starts.size(); at += 32) {
    starts[at] = 0x41;
    starts[at + 0x0B] = 0x0F;
    starts[at + 0x0D] = static_cast<uint8_t>(at);
  }
  vol.PatchBytes(vol.ClusterOffset(first), starts);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  Root(drive).ReadEntries(false, true);
  auto* loop = Find<TFATDirectory>(Root(drive), "LOOP");
  ASSERT_NE(loop, nullptr);
  EXPECT_THAT(ListNames(*loop, false), ElementsAre());
  // The walk stops at the size limit of a folder, long before the chain bound.
  TWalkPos pos = drive.StartOfFolder(first, 0);
  std::string name;
  TDirRecord record{};
  EXPECT_FALSE(drive.GetNextEntry(pos, name, record, true));
  EXPECT_LE(pos.Records, kMaxDirectoryRecords + 1);
  EXPECT_LT(pos.Steps, drive.ClusterCount / 10);
}
