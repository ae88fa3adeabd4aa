// The abstract drive, folder and file through which the views and the
// recovery engine see a file system. The FAT classes of diskfs.h implement them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/volume.h"

namespace pelmore {

class TStatusDialog;
class TTreeView;
class TTreeNode;
class TListView;
class TListItem;
class TCustomDirectory;
class TCustomFile;

// Common base of the entries a folder lists; views carry pointers to it.
class TFSObject {
 public:
  virtual ~TFSObject() = default;
};

// A folder's entries, each a TCustomDirectory or a TCustomFile that the list owns.
using TItemList = std::vector<std::unique_ptr<TFSObject>>;

// Deleted bits of an entry.
inline constexpr uint8_t kEntryDeleted = 0x01;
inline constexpr uint8_t kEntryLost = 0x02;

// Condition of a deleted entry.
inline constexpr uint8_t kConditionGood = 1;
inline constexpr uint8_t kConditionPoor = 2;
// The first cluster is owned by a live chain now: the content is another file's.
inline constexpr uint8_t kConditionOverwritten = 3;

// The shown text of a condition ("good", "poor", "overwritten").
const char* ConditionText(uint8_t condition);

class TCustomDrive : public TVolumeBase {
 public:
  TCustomDrive() = default;
  TCustomDrive(const TCustomDrive&) = delete;
  TCustomDrive& operator=(const TCustomDrive&) = delete;
  ~TCustomDrive() override;

  // Owned; created when the volume is opened.
  TCustomDirectory* RootDir = nullptr;
  TCustomDirectory* DeletedDir = nullptr;
  TCustomDirectory* LostDir = nullptr;
  TCustomDirectory* SearchedDir = nullptr;

  // Slots 1 and 2 (ReadSectors, Open) come from TVolumeBase.
  virtual void FindLostData(TStatusDialog* progress) = 0;                 // slot 3
  virtual void BuildTree(TTreeView& tree) = 0;                            // slot 4
  virtual void SetupColumns(TListView& list) = 0;                         // slot 5
  virtual bool FindByName() = 0;                                          // slot 6
  virtual void SaveItems(TListView& list) = 0;                            // slot 7

 protected:
  // Frees the four special folders (those present).
  void FreeSpecialFolders();
};

class TCustomDirectory : public TFSObject {
 public:
  TCustomDirectory() = default;
  TCustomDirectory(const TCustomDirectory&) = delete;
  TCustomDirectory& operator=(const TCustomDirectory&) = delete;
  // Calls ClearItems, frees the list and sets Items to none.
  ~TCustomDirectory() override;

  std::string Name;  // as stored; a deleted entry keeps its marker byte
  TCustomDrive* Drive = nullptr;
  uint8_t Expanded = 0;
  uint8_t Deleted = 0;
  uint8_t Condition = 0;
  // Owned list of entries, none (nullptr) until listed. A copy made by AssignTo
  // shares it; whoever keeps such a copy sets its Items to none at once.
  TItemList* Items = nullptr;
  TCustomDirectory* Parent = nullptr;

  virtual void AssignTo(TCustomDirectory& destination) const;                            // slot 1
  virtual void ClearItems();                                                              // slot 2
  virtual std::string GetPath(const TCustomDirectory* stopAt) const = 0;                  // slot 3
  virtual bool Rename(const std::string& newName) = 0;                                   // slot 4
  virtual void ExpandNode(TTreeView& tree, TTreeNode* node, bool deletedView) = 0;         // slot 5
  virtual void FillListItem(TListItem& item) = 0;                                         // slot 6
  virtual void FillListView(TListView& list, bool deletedView) = 0;                       // slot 7
  virtual int CompareItems(const TListItem& a, const TListItem& b, int column) = 0;       // slot 8
  virtual bool HasSubdirectories() = 0;                                                   // slot 9

  // Frees the list and sets Items to none (ClearItems keeps an empty list).
  void FreeItems();
};

class TCustomFile : public TFSObject {
 public:
  std::string Name;
  uint32_t Size = 0;
  TCustomDrive* Drive = nullptr;
  uint8_t Deleted = 0;
  uint8_t Condition = 0;
  TCustomDirectory* Parent = nullptr;

  virtual void AssignTo(TCustomFile& destination) const;                                  // slot 0
  virtual bool Rename(const std::string& newName) = 0;                                   // slot 1
  virtual std::string GetPath(const TCustomDirectory* stopAt) const = 0;                  // slot 2
  virtual void FillListItem(TListItem& item) = 0;                                         // slot 3
};

// The path of a folder as GetPath defines it: the names (through FixDeletedName)
// of the folder and its ancestors joined by "\", up to but excluding stopAt.
std::string FolderPath(const TCustomDirectory* folder, const TCustomDirectory* stopAt);

}  // namespace pelmore
