/*
 * Exercises saving FAT files and folders from an in-memory image into a real temporary folder.
 * Each test builds a volume with fatimg, opens it through TMemDrive, lists a folder in the live or
 * deleted view and installs a scripted host plus a TDestinationAnswer before calling SaveItems or
 * the list's save hook. Checks then cover the written tree and bytes, the report's counts and
 * failures, and the text, kind and buttons of each message box. Name mapping (SavedName) and the
 * run reader's agreement with the volume's content reader are tested on their own.
 */
#include "recovery/save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include <map>

#include "fatfs/views.h"
#include "foundation/statusmodel.h"
#include "recovery_fixture.h"

using namespace pelmore;
using namespace recovery_test;

namespace {

// Turns literal text into file content for AddFile and for comparisons with ReadFile.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Every test volume is FAT16 with 5000 clusters; all other parameters keep their fatimg defaults.
fatimg::Volume Fat16() {
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  return fatimg::Volume(volParams);
}

// Frees any earlier list before reading again, so each call lists the folder afresh; the view flag
// is passed for both ReadEntries arguments.
TFATDirectory& Listed(TCustomDirectory* dir, bool deletedView) {
  auto& d = Dir(dir);
  d.FreeItems();
  d.ReadEntries(deletedView, deletedView);
  return d;
}

// Reads the whole file as bytes and returns them as a string, so a missing file compares as empty
// text.
std::string Text(const fs::path& p) {
  const auto b = ReadFile(p);
  return {b.begin(), b.end()};
}

// Deleting a folder marks only its own record: the files inside count as
// deleted whatever their first byte says, in either view.
TEST(Save, DeletedFolderSavesEveryFileInside) {
  // TScopedHost makes this scripted host the current one for the test's scope; its Boxes record
  // every message shown.
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  vol.AddFolder("/OLD");
  const auto alpha = fatimg::PatternBytes(1500, 1);
  const auto beta = fatimg::PatternBytes(2000, 2);
  vol.AddFile("/OLD/alpha file.txt", alpha);
  vol.AddFile("/OLD/beta file.txt", beta);
  vol.Delete("/OLD/beta file.txt");
  fatimg::DeleteOptions folderOnly;
  folderOnly.recursive = false;
  vol.Delete("/OLD", folderOnly);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));

  // Only the folder's own record was deleted, so it lists as "_LD" in the deleted folder: the
  // first character of "OLD" is lost.
  auto* old = FindEntry<TFATDirectory>(Listed(drive.DeletedDir, true), "_LD");
  ASSERT_NE(old, nullptr);
  // The folder counts as part of the deleted view even when the second case saves it with the live
  // view flag.
  EXPECT_TRUE(IsInDeletedView(drive, old));

  struct Case {
    bool deletedView;
    int preselected;
  };
  // The deleted view preselects entry 0 ("no FAT (consecutive)") in the destination dialog; the
  // live view preselects entry 1.
  for (const Case& c : {Case{true, 0}, Case{false, 1}}) {
    TTempDir out;
    TDestinationAnswer destination(out.Path);
    const TOperationReport report = SaveItems(drive, {old}, c.deletedView);
    EXPECT_TRUE(report.Ok()) << report.Summary();
    EXPECT_EQ(report.FilesWritten, 2u);
    EXPECT_EQ(report.Bytes, alpha.size() + beta.size());
    EXPECT_EQ(destination.SeenList,
              (std::vector<std::string>{"no FAT (consecutive)", "FAT 1", "FAT 2"}));
    EXPECT_EQ(destination.SeenIndex, c.preselected);
    EXPECT_EQ(Tree(out.Path), (std::set<std::string>{"_LD/", "_LD/alpha file.txt", "_LD/beta file.txt"}));
    EXPECT_EQ(ReadFile(fs::path(out.Path) / "_LD" / "alpha file.txt"), alpha);
    EXPECT_EQ(ReadFile(fs::path(out.Path) / "_LD" / "beta file.txt"), beta);
    EXPECT_EQ(old->Items, nullptr);  // listed for the save only
  }
  // No message box is shown in either case, and the main window is enabled again once the saves
  // end.
  EXPECT_TRUE(host.Boxes.empty());
  EXPECT_TRUE(host.MainWindowEnabled);
}

// Saves the selection twice into one folder, answering the second save's
// questions from a script.
TEST(Save, ReplaceAndMergePrompts) {
  auto vol = Fat16();
  vol.AddFolder("/DOCS");
  vol.AddFile("/DOCS/A.TXT", Bytes("a-new"));
  vol.AddFile("/DOCS/B.TXT", Bytes("b-new"));
  vol.AddFolder("/DOCS/SUB");
  vol.AddFile("/DOCS/SUB/C.TXT", Bytes("c-new"));
  vol.AddFile("/TOP.TXT", Bytes("t-new"));
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto& root = Listed(drive.RootDir, false);
  auto* docs = FindEntry<TFATDirectory>(root, "DOCS");
  auto* top = FindEntry<TFATFile>(root, "TOP.TXT");
  docs->ReadEntries(false, false);  // opened by the user: its list stays
  auto* a = FindEntry<TFATFile>(*docs, "A.TXT");
  auto* b = FindEntry<TFATFile>(*docs, "B.TXT");

  const std::string folderPrompt =
      "This folder already contains a folder called 'DOCS'\r\rIf the files in the existing folder have the same "
      "name as files you are saving, do you want to replace the existing files?";
  using R = TModalResult;
  struct Case {
    const char* label;
    std::vector<TFSObject*> selection;
    std::vector<R> answers;
    size_t boxes;
    std::map<std::string, std::string> expected;  // relative path -> content
    uint64_t written, skipped;                     // the report's counts
  };
  // Each case lists the selection, the answers queued for the second save, the boxes expected, the
  // content each path must end with and the report's written and skipped counts.
  const Case cases[] = {
      {"folder Yes: files replaced without asking, sub-folder asked again",
       {docs, top}, {R::Yes, R::Yes}, 2,
       {{"DOCS/A.TXT", "a-new"}, {"DOCS/B.TXT", "b-new"}, {"DOCS/SUB/C.TXT", "c-new"}, {"TOP.TXT", "t-new"}}, 4, 0},
      {"folder All: one question for every level",
       {docs, top}, {R::All}, 1,
       {{"DOCS/A.TXT", "a-new"}, {"DOCS/B.TXT", "b-new"}, {"DOCS/SUB/C.TXT", "c-new"}, {"TOP.TXT", "t-new"}}, 4, 0},
      {"folder No: the whole save ends, later items too",
       {docs, top}, {R::No}, 1,
       {{"DOCS/A.TXT", "old"}, {"DOCS/B.TXT", "old"}, {"DOCS/SUB/C.TXT", "old"}, {"TOP.TXT", "old"}}, 0, 1},
      {"file No skips only that file", {a, b}, {R::No, R::Yes}, 2, {{"A.TXT", "old"}, {"B.TXT", "b-new"}}, 1, 1},
      {"file All replaces it and the later ones", {a, b}, {R::All}, 1, {{"A.TXT", "a-new"}, {"B.TXT", "b-new"}}, 2, 0},
  };
  // Each case gets a fresh folder; the first save into it is empty, so it must finish without any
  // question.
  for (const auto& c : cases) {
    TTempDir out;
    TDestinationAnswer destination(out.Path);
    {
      TScriptedHost first;
      TScopedHost scoped(first);
      EXPECT_TRUE(SaveItems(drive, c.selection, false).Ok()) << c.label;
      EXPECT_TRUE(first.Boxes.empty()) << c.label;
    }
    // Overwrites every path with "old" so that each file's content afterwards tells whether the
    // second save replaced it.
    for (const auto& [path, content] : c.expected) WriteFile(fs::path(out.Path) / path, "old");
    TScriptedHost host;
    TScopedHost scoped(host);
    // Answers are used in order, one for each confirmation box the save shows.
    for (R r : c.answers) host.Answer(r);
    const TOperationReport report = SaveItems(drive, c.selection, false);
    EXPECT_EQ(report.FilesWritten, c.written) << c.label;
    EXPECT_EQ(report.Skipped, c.skipped) << c.label;
    // Skipped items must be recorded as failures of kind SkippedByAnswer, one per skip.
    EXPECT_EQ(report.Count(TFailureKind::SkippedByAnswer), c.skipped) << c.label;
    EXPECT_EQ(report.Failed, 0u) << c.label;
    EXPECT_EQ(host.Boxes.size(), c.boxes) << c.label;
    for (const auto& [path, content] : c.expected) EXPECT_EQ(Text(fs::path(out.Path) / path), content) << c.label << " " << path;
    ASSERT_FALSE(host.Boxes.empty());
    EXPECT_EQ(host.Boxes[0].Kind, TMsgKind::Confirmation);
    EXPECT_EQ(host.Boxes[0].Buttons, TMsgButtons::YesNoAll);
    // A folder selection is asked about with the folder prompt naming only the folder; a file
    // selection is asked about with the file's full destination path.
    if (c.selection.front() == docs) {
      EXPECT_EQ(host.Boxes[0].Text, folderPrompt) << c.label;
    } else {
      EXPECT_EQ(host.Boxes[0].Text, "This folder already contains a file called '" + out.Path +
                                        "/A.TXT'.\r\rWould you like to replace the existing file?");
    }
  }
  // DOCS was listed by the user before the saves, so unlike a folder listed only for a save its
  // list is still there afterwards.
  EXPECT_NE(docs->Items, nullptr);
}

TEST(Save, FailuresLeaveNothingBehind) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  vol.AddFile("/BAD.TXT", fatimg::PatternBytes(5000, 3));
  vol.AddFile("/GOOD.TXT", fatimg::PatternBytes(3000, 4));
  vol.AddFile("/EMPTY.TXT", Bytes(""));
  // A first cluster beyond the volume: the content cannot be read at all.
  const uint8_t badCluster[] = {0xF0, 0xFF};
  // The two bytes are written little-endian at the first-cluster field, giving cluster 0xFFF0 =
  // 65520, which the report and the warning text both repeat.
  vol.PatchBytes(vol.EntryOffset("/BAD.TXT") + 0x1A, badCluster);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto& root = Listed(drive.RootDir, false);

  TTempDir out;
  // A folder already named GOOD.TXT makes the write fail even after the replace question is
  // answered Yes.
  fs::create_directory(fs::path(out.Path) / "GOOD.TXT");  // the copy cannot take this name
  TDestinationAnswer destination(out.Path);
  // The answers match the order of the boxes: the read warning for BAD.TXT first, then the replace
  // question for GOOD.TXT.
  host.Answer(TModalResult::OK);   // the read warning
  host.Answer(TModalResult::Yes);  // replace GOOD.TXT
  const TOperationReport report =
      SaveItems(drive,
                {FindEntry<TFATFile>(root, "BAD.TXT"), FindEntry<TFATFile>(root, "GOOD.TXT"),
                 FindEntry<TFATFile>(root, "EMPTY.TXT")},
                false);

  // Each failure is in the report with its kind, its item and its cause.
  EXPECT_EQ(report.FilesWritten, 1u);
  // Both BAD.TXT's unreadable content and GOOD.TXT's failed write count as failures; EMPTY.TXT is
  // the one file written.
  EXPECT_EQ(report.Failed, 2u);
  ASSERT_EQ(report.Failures.size(), 2u);
  EXPECT_EQ(report.Failures[0].Kind, TFailureKind::Corrupt);
  EXPECT_EQ(report.Failures[0].Path, "/BAD.TXT");
  EXPECT_EQ(report.Failures[0].Cluster, 65520u);
  EXPECT_EQ(report.Failures[1].Kind, TFailureKind::Write);
  EXPECT_EQ(report.Failures[1].Path, out.Path + "/GOOD.TXT");
  // A write failure carries the errno of the failed system call, which the warning text also names
  // after the path.
  EXPECT_NE(report.Failures[1].Errno, 0);

  ASSERT_EQ(host.Boxes.size(), 3u);
  EXPECT_EQ(host.Boxes[0].Text, "Could not read source file! (dev:, cluster:65520, size: 5000)");
  EXPECT_EQ(host.Boxes[0].Kind, TMsgKind::Warning);
  EXPECT_EQ(host.Boxes[1].Buttons, TMsgButtons::YesNoAll);
  const std::string writeWarning = "Could not write to destination file: " + out.Path + "/GOOD.TXT!";
  EXPECT_EQ(host.Boxes[2].Text.substr(0, writeWarning.size()), writeWarning);
  EXPECT_GT(host.Boxes[2].Text.size(), writeWarning.size() + 1) << "names the cause";
  // No partial copy, no temporary file; the empty file is a real empty copy.
  EXPECT_EQ(Tree(out.Path), (std::set<std::string>{"GOOD.TXT/", "EMPTY.TXT"}));
  EXPECT_EQ(fs::file_size(fs::path(out.Path) / "EMPTY.TXT"), 0u);
}

TEST(Save, CancelDuringPreparationWritesNothing) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  vol.AddFolder("/DOCS");
  vol.AddFolder("/DOCS/SUB");
  vol.AddFile("/DOCS/SUB/A.TXT", Bytes("a"));
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto* docs = FindEntry<TFATDirectory>(Listed(drive.RootDir, false), "DOCS");
  // Every time the save processes messages, the status dialog's Cancel is pressed, so the save
  // stops before its first write.
  host.OnProcessMessages = [] { StatusDialog().CancelBtnClick(); };
  TTempDir out;
  TDestinationAnswer destination(out.Path);
  const TOperationReport report = SaveItems(drive, {docs}, false);
  EXPECT_TRUE(report.Cancelled);
  EXPECT_EQ(report.FilesWritten, 0u);
  // Not even the DOCS folder is created, and the status dialog is hidden again.
  EXPECT_TRUE(Tree(out.Path).empty());
  EXPECT_FALSE(StatusDialog().Visible());
  EXPECT_TRUE(host.MainWindowEnabled);
}

// Writes up to 13 UTF-16 characters little-endian at the listed offsets inside one long-name
// entry, filling the rest with zero characters.
void PutLongNameChars(fatimg::Volume& vol, uint64_t entry, const std::u16string& text) {
  static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (size_t i = 0; i < 13; ++i) {
    const char16_t ch = i < text.size() ? text[i] : 0;
    const uint8_t le[2] = {static_cast<uint8_t>(ch), static_cast<uint8_t>(ch >> 8)};
    vol.PatchBytes(entry + offsets[i], le);
  }
}

TEST(Save, HostileNamesAndLinksStayInsideTheDestination) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  fatimg::FileOptions longName;
  longName.longName = fatimg::LongName::Always;
  vol.AddFile("/abcdefghijklm", Bytes("escape"), longName);
  // Overwrites the first long-name entry so that the listed name contains path separators that
  // climb out of the destination.
  PutLongNameChars(vol, vol.Info("/abcdefghijklm").longEntryOffsets.at(0), u"../../evil.tx");
  vol.AddFile("/DOTS.TXT", Bytes("dots"));
  // Replaces DOTS.TXT's 11-byte short name with two dots padded by spaces, so it lists as "..".
  const uint8_t dots[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  vol.PatchBytes(vol.EntryOffset("/DOTS.TXT"), dots);
  vol.AddFolder("/DOCS");
  vol.AddFile("/DOCS/IN.TXT", Bytes("in"));
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto& root = Listed(drive.RootDir, false);
  // The listing shows both hostile names exactly as stored; only the save maps them.
  ASSERT_EQ(Names(root), (std::vector<std::string>{"../../evil.tx", "..", "DOCS/"}));

  TTempDir sandbox;
  const fs::path out = fs::path(sandbox.Path) / "out";
  const fs::path outside = fs::path(sandbox.Path) / "outside";
  fs::create_directories(out / "deeper");
  fs::create_directory(outside);
  // A link named like the DOCS folder points outside the destination; the save must not follow it.
  fs::create_directory_symlink(outside, out / "DOCS");  // a link that leads out
  TDestinationAnswer destination(out.string());
  std::vector<TFSObject*> all;
  for (const auto& e : *root.Items) all.push_back(e.get());
  const TOperationReport report = SaveItems(drive, all, false);

  // Separators in the long name become underscores and ".." becomes "__"; the link stays as it was
  // and "outside" stays empty.
  EXPECT_EQ(Tree(out), (std::set<std::string>{"deeper/", ".._.._evil.tx", "__", "DOCS"}));
  EXPECT_EQ(Text(out / ".._.._evil.tx"), "escape");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(Tree(sandbox.Path).count("evil.tx"), 0u);
  ASSERT_EQ(host.Boxes.size(), 2u);
  // Creating DOCS fails because the link already holds that name, and IN.TXT then cannot be
  // written below it.
  EXPECT_EQ(host.Boxes[0].Text.rfind("Could not create directory: " + (out / "DOCS").string() + "!", 0), 0u);
  EXPECT_EQ(host.Boxes[1].Text.rfind("Could not write to destination file: " + (out / "DOCS/IN.TXT").string() + "!", 0),
            0u);
  // The two written files are the mapped long name and the mapped dots file; both failures are of
  // kind Write.
  EXPECT_EQ(report.FilesWritten, 2u);
  EXPECT_EQ(report.Count(TFailureKind::Write), 2u);
  ASSERT_EQ(report.Failures.size(), 2u);
  EXPECT_EQ(report.Failures[0].Path, (out / "DOCS").string());
  // The first failure is the folder creation, reported with EEXIST.
  EXPECT_EQ(report.Failures[0].Errno, EEXIST);
}

TEST(Save, LoopingFolderTreeIsSavedOnce) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  const uint32_t a = vol.AddFolder("/A");
  vol.AddFile("/A/F.TXT", Bytes("f"));
  vol.AddFolder("/A/B");
  // B's entry now leads back to A.
  const uint8_t low[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8)};
  vol.PatchBytes(vol.EntryOffset("/A/B") + 0x1A, low);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto* folder = FindEntry<TFATDirectory>(Listed(drive.RootDir, false), "A");
  TTempDir out;
  TDestinationAnswer destination(out.Path);
  EXPECT_EQ(SaveItems(drive, {folder}, false).FilesWritten, 1u);
  // The loop is cut at the revisit: F.TXT is written once and no folder is made for B.
  EXPECT_EQ(Tree(out.Path), (std::set<std::string>{"A/", "A/F.TXT"}));
}

TEST(Save, SavedNamesAreSafe) {
  OptionsGuard options;
  // Path separators and NUL become "_", "." and ".." and the empty name become underscores, while
  // "..." is kept; a leading deleted mark becomes the deleted character.
  const std::pair<std::string, std::string> cases[] = {
      {"\xE5OCUMENT.TXT", "_OCUMENT.TXT"}, {"a/b\\c", "a_b_c"}, {std::string("x\0y", 3), "x_y"},
      {".", "_"}, {"..", "__"}, {"", "_"}, {"...", "..."},
  };
  for (const auto& [stored, saved] : cases) EXPECT_EQ(SavedName(stored), saved) << stored;
  // The deleted character comes from the options; OptionsGuard restores the saved options when the
  // test ends.
  AppOptions().DeletedCharAnsi = "$";
  EXPECT_EQ(SavedName("\xE5OCUMENT.TXT"), "$OCUMENT.TXT");
}

}  // namespace

namespace {

// The copy reads runs of sectors itself; it must deliver byte for byte what the
// volume's content reader delivers, in every odd case of a chain.
TEST(Save, RunReaderDeliversWhatTheContentReaderDelivers) {
  fatimg::VolumeParams volParams;
  volParams.type = fatimg::FatType::Fat16;
  volParams.clusterCount = 5000;
  // Four sectors per cluster let a failing sector sit in the middle of a cluster, so a run is only
  // partly unreadable.
  volParams.sectorsPerCluster = 4;
  fatimg::Volume vol(volParams);
  fatimg::FileOptions fragmented;
  fragmented.placement = fatimg::Placement::Fragmented;
  vol.AddFile("/FRAG.BIN", fatimg::PatternBytes(300000, 1), fragmented);
  vol.AddFile("/SHORT.BIN", fatimg::PatternBytes(70000, 2));
  vol.TruncateChain("/SHORT.BIN", 2);  // the chain ends long before the size
  vol.AddFile("/GONE.BIN", fatimg::PatternBytes(50000, 3));
  vol.Delete("/GONE.BIN");
  fatimg::FileOptions atEnd;
  // The file is placed on the two highest cluster numbers, so once its size is raised its chain
  // runs off the end of the volume.
  atEnd.clusters = {vol.ClusterCount(), vol.ClusterCount() + 1};
  vol.AddFile("/END.BIN", fatimg::PatternBytes(4096, 4), atEnd);
  vol.PatchBytes(vol.EntryOffset("/END.BIN") + 0x1C, std::vector<uint8_t>{0x00, 0x40, 0x00, 0x00});  // 16 KiB
  vol.AddFile("/TAIL.BIN", fatimg::PatternBytes(1000, 5));
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  const uint32_t frag = vol.ClusterToSector(vol.Chain("/FRAG.BIN")[3]);
  // Fails the second and third sectors of FRAG.BIN's fourth cluster and the last sector of
  // GONE.BIN's first cluster, so both readers must fill failed reads the same way.
  drive.Failing = {frag + 1, frag + 2, vol.ClusterToSector(vol.FirstCluster("/GONE.BIN")) + 3};
  auto& root = Dir(drive.RootDir);
  root.ReadEntries(true, false);

  for (const auto& e : *root.Items) {
    auto* file = dynamic_cast<TFATFile*>(e.get());
    if (file == nullptr) continue;
    // FAT choice 0 is the consecutive reading without a FAT; 1 and 2 follow each FAT copy, as in
    // the destination dialog's list.
    for (uint8_t fat = 0; fat <= 2; ++fat) {
      std::vector<uint8_t> expected, actual, piece(kSaveBufferSize);
      ContentCursor cursor;
      drive.OpenContent(file->FirstCluster, file->Size, cursor);
      uint32_t n = 0;
      // Reads until the cursor reaches the size, a read fails or a read returns no bytes, keeping
      // only the n bytes each call delivers.
      while (cursor.Offset < cursor.Size && drive.ReadContent(cursor, kSaveBufferSize, piece.data(), fat, n) && n > 0) {
        expected.insert(expected.end(), piece.begin(), piece.begin() + n);
      }
      // The run reader is given the same start, size and FAT choice, and the same loop with the
      // same buffer size.
      TContentRunReader reader(drive, file->FirstCluster, file->Size, fat);
      while (reader.Offset() < reader.Size() && reader.Read(piece.data(), kSaveBufferSize, n) && n > 0) {
        actual.insert(actual.end(), piece.begin(), piece.begin() + n);
      }
      // The volume ends two clusters into END.BIN: its content ends there.
      EXPECT_EQ(actual.size(), file->Name == "END.BIN" ? 2 * vol.BytesPerCluster() : file->Size)
          << file->Name << " FAT " << int(fat);
      // Compares every byte, not only the length, for each file under each FAT choice.
      EXPECT_TRUE(actual == expected) << file->Name << " FAT " << int(fat);
    }
  }
}

}  // namespace

namespace {

// Rows of the entry list as the desktop program hands them over.
class TRow : public TListItem {
 public:
  // A row only carries its object and its selection; caption, sub-items and image are ignored, as
  // the save reads only Data and Selected.
  TRow(TFSObject* data, bool selected) : FData(data), FSelected(selected) {}
  std::string Caption() const override { return {}; }
  void SetCaption(const std::string&) override {}
  std::string SubItem(int) const override { return {}; }
  void SetSubItem(int, const std::string&) override {}
  int ImageIndex() const override { return 0; }
  void SetImageIndex(int) override {}
  TFSObject* Data() const override { return FData; }
  void SetData(TFSObject* data) override { FData = data; }
  bool Selected() const override { return FSelected; }

 private:
  TFSObject* FData;
  bool FSelected;
};

// AddItem returns null, so only rows placed in Rows can be read; this list can only be read, not
// filled by the code under test.
class TRows : public TListView {
 public:
  void AddColumn(const std::string&, int) override {}
  void ClearItems() override { Rows.clear(); }
  TListItem* AddItem() override { return nullptr; }
  int ItemCount() const override { return static_cast<int>(Rows.size()); }
  TListItem* Item(int index) override { return &Rows[static_cast<size_t>(index)]; }
  std::vector<TRow> Rows;
};

// The list's save command takes the selected rows; rows listed under "Deleted"
// are saved in the deleted view (FAT list starts at "no FAT", deleted files only).
TEST(Save, ListRowsUnderDeletedAreSavedInTheDeletedView) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  vol.AddFolder("/DOCS");
  vol.AddFile("/DOCS/live file.txt", Bytes("live"));
  vol.AddFile("/DOCS/gone file.txt", Bytes("gone"));
  vol.Delete("/DOCS/gone file.txt");
  vol.AddFile("/OTHER.TXT", Bytes("other"));
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  // Installs the hooks through which the volume's SaveItems reaches the recovery save used here.
  InstallRecoveryHooks();
  drive.FATCopy = 2;  // as chosen in the drive dialog

  for (bool underDeleted : {true, false}) {
    auto& top = Listed(underDeleted ? drive.DeletedDir : drive.RootDir, underDeleted);
    TRows rows;
    rows.Rows.emplace_back(FindEntry<TFATDirectory>(top, "DOCS"), true);
    // OTHER.TXT is added unselected when it is listed, so the save must leave it out; the tree
    // checks that only DOCS is written.
    if (auto* other = FindEntry<TFATFile>(top, "OTHER.TXT")) rows.Rows.emplace_back(other, false);
    TTempDir out;
    TDestinationAnswer destination(out.Path);
    drive.SaveItems(rows);  // through the volume's hook, as the main window calls it
    // Rows under "Deleted" preselect "no FAT"; live rows preselect the drive's FATCopy, here 2.
    EXPECT_EQ(destination.SeenIndex, underDeleted ? 0 : 2);
    EXPECT_EQ(Tree(out.Path), (std::set<std::string>{"DOCS/", underDeleted ? "DOCS/gone file.txt" : "DOCS/live file.txt"}));
  }
}

// Deleted names that differ only in their lost first character share a saved
// name: within one save neither replaces the other. The prompt is about what
// was there before the save.
TEST(Save, SameSavedNameWithinOneSaveGetsANumber) {
  auto vol = Fat16();
  vol.AddFolder("/DOCS");
  const auto a = Bytes("first file");
  const auto b = Bytes("second file");
  vol.AddFile("/DOCS/A.TXT", a);
  vol.AddFile("/DOCS/B.TXT", b);
  vol.Delete("/DOCS/A.TXT");
  vol.Delete("/DOCS/B.TXT");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto* docs = FindEntry<TFATDirectory>(Listed(drive.DeletedDir, true), "DOCS");
  ASSERT_NE(docs, nullptr);
  // Both deleted names save as "_.TXT"; the second gets " (2)" before its extension whether or not
  // an older "_.TXT" was there.
  for (bool existedBefore : {false, true}) {
    TScriptedHost host;
    TScopedHost scoped(host);
    host.Answer(TModalResult::All);
    TTempDir out;
    if (existedBefore) {
      fs::create_directory(fs::path(out.Path) / "DOCS");
      std::ofstream(fs::path(out.Path) / "DOCS" / "_.TXT") << "older";
    }
    TDestinationAnswer destination(out.Path);
    // With All answered to the folder prompt, the older "_.TXT" is replaced by the first file and
    // the second still gets a number.
    EXPECT_EQ(SaveItems(drive, {docs}, true).FilesWritten, 2u);
    EXPECT_EQ(Tree(out.Path), (std::set<std::string>{"DOCS/", "DOCS/_.TXT", "DOCS/_ (2).TXT"})) << existedBefore;
    EXPECT_EQ(ReadFile(fs::path(out.Path) / "DOCS" / "_.TXT"), a);
    EXPECT_EQ(ReadFile(fs::path(out.Path) / "DOCS" / "_ (2).TXT"), b);
    // Only the folder that existed before the save is asked about.
    EXPECT_EQ(host.Boxes.size(), existedBefore ? 1u : 0u);
  }
}

// Saved files and folders carry the modified time of their records; deleted
// files whose first cluster a live file owns now are counted.
TEST(Save, RecordTimesAndOverwrittenCount) {
  TScriptedHost host;
  TScopedHost scoped(host);
  auto vol = Fat16();
  fatimg::FileOptions when;
  when.modified = fatimg::DateTime{2009, 3, 14, 15, 9, 26};
  vol.AddFolder("/DIR", when);
  when.modified = fatimg::DateTime{2011, 11, 30, 8, 0, 2};
  when.clusters = {100, 101};
  // OLD.BIN owns clusters 100 and 101 until it is deleted; NEW.BIN then takes cluster 100 as its
  // first.
  vol.AddFile("/DIR/OLD.BIN", fatimg::PatternBytes(1000, 5), when);
  vol.Delete("/DIR/OLD.BIN");
  fatimg::FileOptions reuse;
  reuse.clusters = {100, 300, 301};
  vol.AddFile("/NEW.BIN", fatimg::PatternBytes(1500, 6), reuse);
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  auto* dir = FindEntry<TFATDirectory>(Listed(drive.DeletedDir, true), "DIR");
  ASSERT_NE(dir, nullptr);
  TTempDir out;
  TDestinationAnswer destination(out.Path);
  EXPECT_TRUE(SaveItems(drive, {dir}, true).Ok());
  // mktime with tm_isdst set to -1 reads the record's date and time as local time, letting the
  // system decide daylight saving.
  auto localTime = [](int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
  };
  struct stat st {};
  // The saved file takes the deleted name "_LD.BIN", and its modified time must equal OLD.BIN's
  // record.
  ASSERT_EQ(::stat((fs::path(out.Path) / "DIR" / "_LD.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, localTime(2011, 11, 30, 8, 0, 2));
  ASSERT_EQ(::stat((fs::path(out.Path) / "DIR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, localTime(2009, 3, 14, 15, 9, 26));
  // The summary counts one file, and that file counts as overwritten since a live file now owns
  // its first cluster.
  EXPECT_EQ(LastSaveSummary().Files, 1u);
  EXPECT_EQ(LastSaveSummary().Overwritten, 1u);
}

}  // namespace
