// Destination folder dialog: a folder combo box linked to a folder tree
// (folders only), the chosen path, and the FAT copy a save follows.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QFileSystemModel;
class QLabel;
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

  QComboBox* ShellComboBox;
  QTreeView* ShellTreeView;
  QLabel* LabelPath;
  QComboBox* ComboBoxFAT;
  QLabel* LabelNotice;

 private:
  void ComboChanged(int index);
  void TreeChanged();
  void FillCombo(const QString& path);
  void ShowPath();
  QFileSystemModel* FModel;
  QString FCurrent;
};

}  // namespace pelmore::ui
