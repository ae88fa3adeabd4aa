// Destination folder dialog: a folder combo box linked to a folder tree
// (folders only), the chosen path, and the FAT copy a save follows.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace pelmore::ui {

class TDirSelectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TDirSelectDialog(QWidget* parent = nullptr);
  // The caller fills and preselects ComboBoxFAT first.
  bool Execute();
  // Selects a folder in the tree (and the combo box follows).
  void SelectFolder(const QString& path);
  // The notice text after the vendor settings changed.
  void SetNotice(const QString& webHost, const QString& qq);

  int FATChoice = 0;
  std::string FolderPath;

  // Makes a new folder in the current one and starts renaming it in the tree;
  // the new folder's path, empty when it could not be made.
  QString NewFolder();
  // Takes a path typed into the combo box: the folder when it exists, else
  // (after asking) a new one. False when nothing usable was typed.
  bool ApplyTypedPath();

  QComboBox* ShellComboBox;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;
  QPushButton* ButtonNewFolder;
  QTreeView* ShellTreeView;
  QLabel* LabelPath;
  QComboBox* ComboBoxFAT;
  QLabel* LabelNotice;

  // Takes a typed path first; stays open when it cannot be used.
  void accept() override;

 private:
  void ComboChanged(int index);
  void TreeChanged();
  void FillCombo(const QString& path);
  void ShowPath();
  QFileSystemModel* FModel;
  QString FCurrent;
};

// What a save did, shown when it ends.
struct TSaveSummary {
  std::string Folder;       // the destination
  long long Saved = 0;      // files written complete
  long long Failed = 0;     // files or folders that could not be written
  long long Damaged = 0;    // read errors and damaged chains met (the files are saved with what could be read)
  long long Overwritten = 0;  // saved files whose condition is "overwritten"
  long long Skipped = 0;    // not replaced on the user's answer
  bool Cancelled = false;
  QString Details;          // one line per failure
};

// "N file(s) saved to <folder>" and the counts that are not zero.
QString SaveSummaryText(const TSaveSummary& summary);
// The box with OK and "Open folder" (which opens the folder in the desktop's
// file manager); true when the folder was opened.
bool ShowSaveSummary(const TSaveSummary& summary, QWidget* parent);

}  // namespace pelmore::ui
