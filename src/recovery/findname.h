// Find by name: walks "Deleted", "Lost" and "Root" for names that match a
// wildcard pattern and puts copies of the hits into "Searched".
#pragma once

#include <string>
#include <vector>

namespace pelmore {

class TFATdrive;
class TFSObject;

// One hit: the copy placed in "Searched" and the path of the folder the entry
// was found in ("Root\DOCS", "Deleted\OLD", "Lost\cluster 12").
struct TFindHit {
  TFSObject* Copy = nullptr;
  std::string Folder;
};

// Runs the find dialog through FindDialogPort(); false when the user ended it
// without starting (then nothing changes), true after a search (also a
// cancelled one). When hits is given, it receives the hits in order.
bool FindByName(TFATdrive& drive, std::vector<TFindHit>* hits = nullptr);

}  // namespace pelmore
