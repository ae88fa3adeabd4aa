// The program's own small pictures, drawn at run time.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pelmore::ui {

// Folder image list: 0 folder, 1 open folder, 2 deleted-items node, 3 lost-items
// node, 4 search-results node, 5 file, 6 deleted folder, 7 open deleted folder,
// 8 deleted file.
inline constexpr int FolderImageCount = 9;
QPixmap FolderImage(int index, int size = 16);
QIcon FolderIcon(int index);

// Drive image list: 0 removable drive, 1 fixed disk, 2 CD-ROM, 3 network drive.
QIcon DriveIcon(int index);

enum class TToolGlyph { OpenDrive, Save, Find, FindLost, Chat, Contact, Parent, Program };
QIcon ToolIcon(TToolGlyph glyph, int size = 32);

}  // namespace pelmore::ui
