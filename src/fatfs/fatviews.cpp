// The view operations of the FAT classes: the volume's four top-level tree
// nodes and list columns, a folder's tree expansion, list fill and row order.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "fatfs/diskfs.h"
#include "fatfs/views.h"
#include "foundation/helpers.h"
#include "foundation/host.h"

namespace pelmore {

namespace {

// Image indices for tree nodes and list items; a deleted folder or file uses its own index, a live
// one kImageFolder or kImageFile.
enum : int {
  kImageFolder = 0,
  kImageDeletedNode = 2,
  kImageLostNode = 3,
  kImageSearchedNode = 4,
  kImageFile = 5,
  kImageDeletedFolder = 6,
  kImageDeletedFile = 8,
};

// Column numbers as SetupColumns adds them; ColumnText maps column k above 0 to SubItem(k - 1), so
// the size column is SubItem(0) and the date column SubItem(1).
enum : int { kColName = 0, kColSize = 1, kColDate = 2, kColCluster = 3, kColCondition = 4, kColType = 5 };

// Entries without the kEntryDeleted bit show an empty condition; the qualified call reaches the
// one-argument ConditionText, not this overload.
std::string ConditionText(uint8_t deleted, uint8_t condition) {
  if (!(deleted & kEntryDeleted)) return "";
  return pelmore::ConditionText(condition);
}

std::string ColumnText(const TListItem& item, int column) {
  return column == 0 ? item.Caption() : item.SubItem(column - 1);
}

// Reduces a difference to -1, 0 or 1, so CompareColumnTexts returns only those values.
int Sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// "DD.MM.YYYY ..." as a comparable day number; false when it cannot be read.
// Read by hand: a sort by date reads two dates per comparison, and sscanf
// made that sort several times slower than the others.
bool DateKey(const std::string& text, long long& key) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p >= end || *p != '.') return false;
      ++p;
    }
    // from_chars skips no blanks, so each part must follow its dot directly; any text after the
    // year, such as a time, is left unread.
    const auto [next, error] = std::from_chars(p, end, parts[i]);
    if (error != std::errc()) return false;
    p = next;
  }
  // Months below 13 and days below 32 keep the key ordered by year, then month, then day:
  // 05.03.2021 gives (2021 × 13 + 3) × 32 + 5 = 840837.
  key = (static_cast<long long>(parts[2]) * 13 + parts[1]) * 32 + parts[0];
  return true;
}

int CollateC(const std::string& a, const std::string& b) { return std::strcoll(a.c_str(), b.c_str()); }
// The comparison CompareNames uses; collation follows the current C locale until SetNameCompare
// replaces it.
TNameCompare g_nameCompare = &CollateC;

}  // namespace

// A null compare restores the default, so g_nameCompare is never null.
void SetNameCompare(TNameCompare compare) { g_nameCompare = compare ? compare : &CollateC; }
int CompareNames(const std::string& a, const std::string& b) { return g_nameCompare(a, b); }

// Adds the four top-level nodes, or none at all when a special folder is missing or the root, lost
// or searched folder is not a TFATDirectory.
void TFATdrive::BuildTree(TTreeView& tree) {
  auto add = [&tree](const char* text, TCustomDirectory* dir, int image, bool children) {
    TTreeNode* node = tree.AddChild(nullptr, text);
    node->SetData(dir);
    node->SetImageIndex(image);
    node->SetHasChildren(children);
    return node;
  };
  auto* root = dynamic_cast<TFATDirectory*>(RootDir);
  auto* lost = dynamic_cast<TFATDirectory*>(LostDir);
  auto* searched = dynamic_cast<TFATDirectory*>(SearchedDir);
  if (!root || !DeletedDir || !lost || !searched) return;
  TTreeNode* rootNode = add("Root", RootDir, kImageFolder, root->HasSubfolders(false));
  // The Deleted node reads the root with deleted entries included, so it can show children where
  // the Root node has none.
  TTreeNode* deletedNode = add("Deleted", DeletedDir, kImageDeletedNode, root->HasSubfolders(true));
  TTreeNode* lostNode = add("Lost", LostDir, kImageLostNode, lost->HasSubdirectories());
  TTreeNode* searchedNode =
      add("Searched", SearchedDir, kImageSearchedNode, searched->HasSubdirectories());
  tree.SetSpecialNodes(rootNode, deletedNode, lostNode, searchedNode);
}

void TFATdrive::SetupColumns(TListView& list) {
  list.AddColumn("Name", 150);
  list.AddColumn("Size", 60);
  list.AddColumn("Date modified", 100);
  list.AddColumn("Cluster", 60);
  list.AddColumn("Condition", 60);
  list.AddColumn("Type", 100);
}

// Expanded stops a second expansion of the same folder; an exception sets it back to 0 so a later
// expansion retries, and EndUpdate is reached either way.
void TFATDirectory::ExpandNode(TTreeView& tree, TTreeNode* node, bool deletedView) {
  if (!node || !node->Data() || Expanded != 0) return;
  tree.BeginUpdate();
  try {
    if (!Items) ReadEntries(deletedView, true);
    if (Items) {
      for (const auto& entry : *Items) {
        auto* dir = dynamic_cast<TFATDirectory*>(entry.get());
        if (!dir) continue;
        const bool deleted = (dir->Deleted & kEntryDeleted) != 0;
        TTreeNode* child = tree.AddChild(node, deleted ? FixDeletedName(dir->Name) : dir->Name);
        child->SetData(dir);
        child->SetImageIndex(deleted ? kImageDeletedFolder : kImageFolder);
        child->SetHasChildren(dir->HasSubfolders(deletedView));
      }
    }
    tree.SortChildren(node);
    Expanded = 1;
  } catch (const std::exception& e) {
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, std::string("Error: ") + e.what(), "Error");
    Expanded = 0;
  }
  tree.EndUpdate();
}

void TFATDirectory::FillListView(TListView& list, bool deletedView) {
  // The list is emptied before the entries are read, so a failed read leaves it empty.
  list.SetVisible(false);
  list.ClearItems();
  list.SetVisible(true);
  if (!Items) ReadEntries(deletedView, true);
  if (!Items) return;
  list.LockStatus();
  list.BeginUpdate();
  for (const auto& entry : *Items) {
    TListItem* item = list.AddItem();
    if (auto* dir = dynamic_cast<TFATDirectory*>(entry.get())) {
      const bool deleted = (dir->Deleted & kEntryDeleted) != 0;
      std::string type;
      // Folders are typed with the directory attribute, files with the value 128.
      if (!GetShellTypeName(dir->Name, kShellAttrDirectory, type)) type.clear();
      item->SetCaption(FixDeletedName(dir->Name));
      item->SetSubItem(0, "");
      // Lost folders carry no date, so a zero Date leaves the column empty rather than formatting
      // a zero stamp.
      item->SetSubItem(1, dir->Date != 0 ? FormatFATDateTime(dir->Time, dir->Date) : "");  // lost: no date
      item->SetSubItem(2, std::to_string(dir->FirstCluster));
      item->SetSubItem(3, ConditionText(dir->Deleted, dir->Condition));
      item->SetSubItem(4, type);
      item->SetImageIndex(deleted ? kImageDeletedFolder : kImageFolder);
      item->SetData(dir);
    } else if (auto* file = dynamic_cast<TFATFile*>(entry.get())) {
      const bool deleted = (file->Deleted & kEntryDeleted) != 0;
      std::string type;
      if (!GetShellTypeName(file->Name, 128, type)) type.clear();
      item->SetCaption(FixDeletedName(file->Name));
      item->SetSubItem(0, UIntToDecimal(file->Size));
      item->SetSubItem(1, file->Date != 0 ? FormatFATDateTime(file->Time, file->Date) : "");
      item->SetSubItem(2, std::to_string(file->FirstCluster));
      item->SetSubItem(3, ConditionText(file->Deleted, file->Condition));
      item->SetSubItem(4, type);
      item->SetImageIndex(deleted ? kImageDeletedFile : kImageFile);
      item->SetData(file);
    }
  }
  // Sorting before EndUpdate orders the rows through CompareItems in a single redraw.
  list.Sort();
  list.EndUpdate();
  list.UnlockStatus();
}

// Only the name, size and cluster columns are refreshed; date, condition and type keep their
// texts.
void TFATDirectory::FillListItem(TListItem& item) {
  item.SetCaption(FixDeletedName(Name));
  item.SetSubItem(0, "");
  item.SetSubItem(2, std::to_string(FirstCluster));
}

void TFATFile::FillListItem(TListItem& item) {
  item.SetCaption(FixDeletedName(Name));
  item.SetSubItem(0, UIntToDecimal(Size));
  item.SetSubItem(2, std::to_string(FirstCluster));
}

int TFATDirectory::CompareItems(const TListItem& a, const TListItem& b, int column) {
  // Folders come first whatever the column; an item whose data is not a directory counts as a
  // file.
  const bool aDir = dynamic_cast<TCustomDirectory*>(a.Data()) != nullptr;
  const bool bDir = dynamic_cast<TCustomDirectory*>(b.Data()) != nullptr;
  if (aDir && !bDir) return -1;
  if (!aDir && bDir) return 1;
  return CompareColumnTexts(ColumnText(a, column), ColumnText(b, column), column);
}

int CompareColumnTexts(const std::string& ta, const std::string& tb, int column) {
  switch (column) {
    case kColSize:
    case kColCluster:
      // strtoll reads the leading digits; the empty size text of a folder reads as 0.
      return Sign(std::strtoll(ta.c_str(), nullptr, 10) - std::strtoll(tb.c_str(), nullptr, 10));
    case kColDate: {
      long long ka = 0;
      long long kb = 0;
      // If either date cannot be read, as with an empty date, the pair compares equal.
      if (!DateKey(ta, ka) || !DateKey(tb, kb)) return 0;
      return Sign(ka - kb);
    }
    default:
      return Sign(CompareNames(ta, tb));
  }
}

}  // namespace pelmore
