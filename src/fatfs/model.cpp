/*
 * Shared behaviour of the abstract drive, folder and file. The drive deletes its four special
 * folders when destroyed, and a folder deletes its item list when destroyed. AssignTo copies the
 * plain fields, and a folder copy shares the same Items pointer. FolderPath joins names taken from
 * parent links into a backslash path.
 */
#include "fatfs/model.h"

#include "fatfs/diskfs.h"

namespace pelmore {

const char* ConditionText(uint8_t condition) {
  switch (condition) {
    case kConditionPoor: return "poor";
    case kConditionOverwritten: return "overwritten";
    default: return "good";
  }
}

TCustomDrive::~TCustomDrive() { FreeSpecialFolders(); }

// Each pointer is set to null after its delete, so a second call, such as the destructor's after
// an explicit one, deletes nothing twice.
void TCustomDrive::FreeSpecialFolders() {
  for (TCustomDirectory** dir : {&RootDir, &DeletedDir, &LostDir, &SearchedDir}) {
    delete *dir;
    *dir = nullptr;
  }
}

TCustomDirectory::~TCustomDirectory() { FreeItems(); }

void TCustomDirectory::AssignTo(TCustomDirectory& destination) const {
  destination.Name = Name;
  destination.Drive = Drive;
  destination.Expanded = Expanded;
  destination.Deleted = Deleted;
  destination.Condition = Condition;
  destination.Items = Items;
  destination.Parent = Parent;
}

void TCustomDirectory::ClearItems() {
  if (Items) Items->clear();
}

void TCustomDirectory::FreeItems() {
  ClearItems();
  delete Items;
  Items = nullptr;
}

void TCustomFile::AssignTo(TCustomFile& destination) const {
  destination.Name = Name;
  destination.Drive = Drive;
  destination.Deleted = Deleted;
  destination.Condition = Condition;
  destination.Parent = Parent;
}

std::string FolderPath(const TCustomDirectory* folder, const TCustomDirectory* stopAt) {
  std::vector<const TCustomDirectory*> chain;
  // Parent links are made by us, but a bound keeps a mistaken cycle from hanging.
  for (const TCustomDirectory* f = folder; f && f != stopAt && chain.size() < 4096; f = f->Parent)
    chain.push_back(f);
  std::string path;
  // The chain holds the folder first and its highest ancestor below stopAt last, so walking it
  // backwards puts outer names first: folder B under A under stopAt gives "A\B".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '\\';
    path += FixDeletedName((*it)->Name);
  }
  return path;
}

}  // namespace pelmore
