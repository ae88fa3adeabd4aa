// The destination folder dialog as the save sees it: the FAT list it fills and
// preselects, and the folder and FAT entry the user chose. The desktop program
// and the command line each install a port that runs it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelmore {

class TDirSelectModel {
 public:
  // ComboBoxFAT: "no FAT (consecutive)", then "FAT 1", "FAT 2", ...
  std::vector<std::string> ComboBoxFAT;
  int ItemIndex = 0;  // the preselected entry when Execute starts

  // Results after a true Execute.
  int FATChoice = 0;       // index of the chosen ComboBoxFAT entry
  std::string FolderPath;  // the chosen folder; empty when it has no file-system path

  // Runs the installed port; false on Cancel or without a port.
  bool Execute();
};

// The port shows the dialog with ComboBoxFAT and ItemIndex as filled, and on OK
// sets FATChoice and FolderPath and answers true.
using TDirSelectPort = std::function<bool(TDirSelectModel&)>;
void SetDirSelectPort(TDirSelectPort port);  // an empty function removes it

// The program's one destination dialog.
TDirSelectModel& DirSelectDialog();

}  // namespace pelmore
