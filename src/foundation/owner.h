// Who gets what the program saves when it runs with administrator rights for
// someone else. The desktop launcher starts the program as root so that it can
// read raw disks, and names the user who asked in PELMORE_OWNER ("UID:GID");
// saved files, the folders made for them and the settings file then belong to
// that user, not to root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pelmore {

struct TOwner {
  uid_t Uid = 0;
  gid_t Gid = 0;
};

// "UID:GID" with both in decimal and below the "no id" value -1; else nothing.
std::optional<TOwner> ParseOwner(std::string_view text);

// The owner named by PELMORE_OWNER, when the process runs as root; read once.
std::optional<TOwner> SavedFilesOwner();

// The home folder of that owner, or "" without one: where the user expects to
// save, while the program's own HOME is root's.
std::string OwnerHome();

// Give an open file or a path (not followed when a link) to that owner. Without
// one there is nothing to do and the result is true; false when chown failed.
bool HandToOwner(int fd);
bool HandToOwner(const std::string& path);

}  // namespace pelmore
