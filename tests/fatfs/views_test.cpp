/*
 * Checks how a FAT drive fills a tree and a list, and how list rows are ordered. It uses in-memory
 * tree and list classes that keep every text, image index, flag and column they are given, so the
 * tests can read them back. Each test builds a small volume with fatimg, wraps it in TMemDrive and
 * opens it. It then calls the drive's or a folder's view methods with these classes. The drive's
 * read counter shows whether expanding a node reached the disk, and CompareColumnTexts is checked
 * on its own against a table of column texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fatfs/diskfs.h"
#include "fatfs/views.h"
#include "fixtures/fatimg.h"
#include "foundation/options.h"
#include "memdrive.h"

using namespace pelmore;
using fatfs_test::Root;
using fatfs_test::TMemDrive;
using ::testing::ElementsAre;

namespace {

// Tree node that only stores what the view sets on it; Kids owns the children that TTree::AddChild
// creates under it.
class TNode : public TTreeNode {
 public:
  std::string Text() const override { return FText; }
  void SetText(const std::string& t) override { FText = t; }
  int ImageIndex() const override { return FImage; }
  void SetImageIndex(int i) override { FImage = i; }
  bool HasChildren() const override { return FChildren; }
  void SetHasChildren(bool v) override { FChildren = v; }
  TFSObject* Data() const override { return FData; }
  void SetData(TFSObject* d) override { FData = d; }
  std::string FText;
  int FImage = -1;
  bool FChildren = false;
  TFSObject* FData = nullptr;
  std::vector<std::unique_ptr<TNode>> Kids;
};

// AddChild puts nodes with a null parent in Top and the others in the parent's Kids. The returned
// pointer stays valid as the vectors grow, because each node lives behind its own unique_ptr.
class TTree : public TTreeView {
 public:
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text) override {
    auto node = std::make_unique<TNode>();
    node->FText = text;
    // The static_cast holds only because every node this tree hands out is a TNode.
    auto& list = parent ? static_cast<TNode*>(parent)->Kids : Top;
    list.push_back(std::move(node));
    return list.back().get();
  }
  // Orders by plain std::string comparison, so byte order decides: "_ETA" (0x5F) sorts after "ZED"
  // (0x5A), as the deleted-view check below expects.
  void SortChildren(TTreeNode* node) override {
    auto& kids = static_cast<TNode*>(node)->Kids;
    std::sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) { return a->FText < b->FText; });
  }
  std::vector<std::unique_ptr<TNode>> Top;
};

// SubItem returns "" for any index never set, and SetSubItem grows Subs to fit, so a row with gaps
// reads as empty texts there.
class TItem : public TListItem {
 public:
  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& t) override { FCaption = t; }
  std::string SubItem(int i) const override { return i < int(Subs.size()) ? Subs[i] : ""; }
  void SetSubItem(int i, const std::string& t) override {
    if (i >= int(Subs.size())) Subs.resize(i + 1);
    Subs[i] = t;
  }
  int ImageIndex() const override { return FImage; }
  void SetImageIndex(int i) override { FImage = i; }
  TFSObject* Data() const override { return FData; }
  void SetData(TFSObject* d) override { FData = d; }
  std::string FCaption;
  std::vector<std::string> Subs;
  int FImage = -1;
  TFSObject* FData = nullptr;
};

class TList : public TListView {
 public:
  // Records each column as "caption:width", for example "Name:150", so one string comparison
  // checks both.
  void AddColumn(const std::string& caption, int width) override { Columns.push_back(caption + ":" + std::to_string(width)); }
  void ClearItems() override { Items.clear(); }
  TListItem* AddItem() override {
    Items.push_back(std::make_unique<TItem>());
    return Items.back().get();
  }
  int ItemCount() const override { return int(Items.size()); }
  TListItem* Item(int i) override { return Items[i].get(); }
  std::vector<std::string> Columns;
  std::vector<std::unique_ptr<TItem>> Items;
};

}  // namespace

TEST(Views, TreeNodesAndExpansion) {
  // AppOptions is global, so a copy is taken here and put back at the end; that keeps the "_"
  // deleted-name character from reaching other tests.
  auto saved = AppOptions();
  AppOptions().DeletedCharAnsi = "_";
  fatimg::VolumeParams volParams;
  volParams.totalSectors = 2880;
  fatimg::Volume vol(volParams);
  vol.AddFolder("/ZED");
  vol.AddFolder("/ALPHA");
  vol.AddFolder("/BETA");
  vol.Delete("/BETA");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TTree tree;
  drive.BuildTree(tree);
  // Four top nodes: Root, Deleted, the lost-folders node at index 2 with image 3, and Searched.
  ASSERT_EQ(tree.Top.size(), 4u);
  EXPECT_EQ(tree.Top[0]->FText, "Root");
  EXPECT_EQ(tree.Top[1]->FText, "Deleted");
  EXPECT_EQ(tree.Top[3]->FText, "Searched");
  EXPECT_EQ(tree.Top[2]->FImage, 3);
  EXPECT_TRUE(tree.Top[0]->FChildren);
  EXPECT_FALSE(tree.Top[2]->FChildren);  // "Lost" before any search

  Root(drive).ExpandNode(tree, tree.Top[0].get(), false);
  // A second expansion of the same node must cost no sector read, so the drive's read counter is
  // compared before and after it.
  const uint32_t reads = drive.Reads;
  Root(drive).ExpandNode(tree, tree.Top[0].get(), false);  // already expanded: no disk access
  EXPECT_EQ(drive.Reads, reads);
  std::vector<std::string> texts;
  for (const auto& k : tree.Top[0]->Kids) texts.push_back(k->FText);
  EXPECT_THAT(texts, ElementsAre("ALPHA", "ZED"));

  auto& deleted = *dynamic_cast<TFATDirectory*>(drive.DeletedDir);
  deleted.ExpandNode(tree, tree.Top[1].get(), true);
  texts.clear();
  for (const auto& k : tree.Top[1]->Kids) texts.push_back(k->FText + "@" + std::to_string(k->FImage));
  // The deleted view lists the live folders with image 0 and the deleted BETA with image 6, its
  // first byte shown as the "_" set above.
  EXPECT_THAT(texts, ElementsAre("ALPHA@0", "ZED@0", "_ETA@6"));
  AppOptions() = saved;
}

TEST(Views, ListRowsAndTheirOrder) {
  fatimg::VolumeParams volParams;
  volParams.totalSectors = 2880;
  fatimg::Volume vol(volParams);
  fatimg::FileOptions y2000;
  y2000.modified = {2000, 1, 1, 0, 0, 0};
  fatimg::FileOptions y1999;
  y1999.modified = {1999, 12, 31, 23, 59, 58};
  vol.AddFile("/NINE.TXT", std::string(9, 'n'), y2000);
  vol.AddFile("/TEN.TXT", std::string(10, 't'), y1999);
  vol.AddFolder("/DIR");
  vol.AddFile("/OLD.TXT", "old");
  vol.Delete("/OLD.TXT");
  TMemDrive drive(vol);
  ASSERT_TRUE(drive.Open(true));
  TList list;
  drive.SetupColumns(list);
  EXPECT_THAT(list.Columns, ElementsAre("Name:150", "Size:60", "Date modified:100", "Cluster:60",
                                        "Condition:60", "Type:100"));
  auto& deleted = *dynamic_cast<TFATDirectory*>(drive.DeletedDir);
  deleted.FillListView(list, true);
  // The live folder DIR is listed in the deleted view beside the deleted file, while the live
  // NINE.TXT and TEN.TXT are not.
  ASSERT_EQ(list.Items.size(), 2u);  // the folder and the deleted file
  const TItem& dirRow = *list.Items[0];
  const TItem& oldRow = *list.Items[1];
  EXPECT_EQ(dirRow.FImage, 0);
  // Sub-item i holds column i+1, because the caption is the Name column. So sub-item 0 is Size and
  // 3 is Condition; OLD.TXT held "old", so its size reads "3".
  EXPECT_EQ(dirRow.SubItem(0), "");
  EXPECT_EQ(dirRow.SubItem(3), "");
  EXPECT_EQ(oldRow.FImage, 8);
  EXPECT_EQ(oldRow.SubItem(0), "3");
  EXPECT_EQ(oldRow.SubItem(3), "good");

  auto& root = Root(drive);
  root.FillListView(list, false);
  ASSERT_EQ(list.Items.size(), 3u);
  auto row = [&](const std::string& caption) -> const TItem& {
    return **std::find_if(list.Items.begin(), list.Items.end(), [&](const auto& i) { return i->FCaption == caption; });
  };
  EXPECT_EQ(row("NINE.TXT").SubItem(1), "01.01.2000 00:00");
  // Column 1 compares sizes as numbers, so 9 sorts before 10 although "10" sorts first as text.
  EXPECT_EQ(root.CompareItems(row("NINE.TXT"), row("TEN.TXT"), 1), -1);  // 9 before 10
  EXPECT_EQ(root.CompareItems(row("TEN.TXT"), row("NINE.TXT"), 2), -1);  // 31.12.1999 before 01.01.2000
  EXPECT_EQ(root.CompareItems(row("DIR"), row("TEN.TXT"), 0), -1);       // folders first
  // Folders come first in the size column too: DIR against TEN.TXT gives -1 one way round and 1
  // the other.
  EXPECT_EQ(root.CompareItems(row("TEN.TXT"), row("DIR"), 1), 1);
  EXPECT_EQ(root.CompareItems(row("NINE.TXT"), row("TEN.TXT"), 0), -1);
}

// The order of one column's texts: numbers for sizes and clusters, the day of
// a date (unreadable dates, as in lost folders, compare equal), names else.
TEST(Views, ColumnTextOrder) {
  // Columns: 0 name, 1 size, 2 date, 3 cluster, 5 type. "4294967295" shows that values up to the
  // 32-bit maximum compare as numbers, and an empty cluster sorts before any number. Dates must be
  // day.month.year, padded or not; texts such as "01.01" or "01-01-2000" compare equal to
  // anything.
  const struct {
    const char* a;
    const char* b;
    int column;
    int expected;
  } cases[] = {
      {"9", "10", 1, -1},
      {"4294967295", "10", 1, 1},
      {"", "5", 3, -1},
      {"12", "12", 3, 0},
      {"31.12.1999 23:59", "01.01.2000 00:00", 2, -1},
      {"01.01.2000 00:00", "31.12.1999 23:59", 2, 1},
      {"15.06.2005 10:00", "15.06.2005 23:00", 2, 0},  // by day
      {"1.2.2000", "01.02.2000 00:00", 2, 0},
      {"01.02.2000", "02.01.2000", 2, 1},               // month before day
      {"", "01.01.2000 00:00", 2, 0},
      {"01.01", "01.01.2000", 2, 0},
      {"01-01-2000", "02.01.2000", 2, 0},
      {"a.txt", "b.txt", 0, -1},
      {"folder", "file", 5, 1},
  };
  // Columns with no rule of their own, such as 0 and 5, compare as text: "folder" sorts after
  // "file" because 'o' follows 'i'.
  for (const auto& c : cases)
    EXPECT_EQ(CompareColumnTexts(c.a, c.b, c.column), c.expected) << c.a << " / " << c.b << " column " << c.column;
}
