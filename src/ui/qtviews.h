// The engine's abstract tree and list views over the main window's widgets.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include <vector>

#include "fatfs/views.h"

class QItemSelectionModel;
class QTreeView;

namespace pelmore::ui {

class TQtTreeNode final : public QTreeWidgetItem, public TTreeNode {
 public:
  explicit TQtTreeNode(const std::string& text);
  std::string Text() const override;
  void SetText(const std::string& text) override;
  int ImageIndex() const override { return FImage; }
  void SetImageIndex(int index) override;
  bool HasChildren() const override;
  void SetHasChildren(bool value) override;
  TFSObject* Data() const override { return FData; }
  void SetData(TFSObject* data) override { FData = data; }

 private:
  int FImage = -1;
  TFSObject* FData = nullptr;
};

// Locale-aware order of two names (UTF-8) for the views' name comparison.
int QtCompareNames(const std::string& a, const std::string& b);

// Node of a tree widget item, or none for items of other kinds.
TQtTreeNode* NodeOf(QTreeWidgetItem* item);

class TTreeOwner {
 public:
  virtual ~TTreeOwner() = default;
  virtual void SetSpecialNodes(TTreeNode* root, TTreeNode* deleted, TTreeNode* lost,
                               TTreeNode* searched) = 0;
};

class TQtTreeView final : public TTreeView {
 public:
  TQtTreeView(QTreeWidget* tree, TTreeOwner* owner) : FTree(tree), FOwner(owner) {}
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text) override;
  void SortChildren(TTreeNode* node) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void SetSpecialNodes(TTreeNode* root, TTreeNode* deleted, TTreeNode* lost,
                       TTreeNode* searched) override;
  QTreeWidget* Widget() const { return FTree; }

 private:
  QTreeWidget* FTree;
  TTreeOwner* FOwner;
  int FUpdates = 0;
};

class TListModel;

// One row of the entry list: its texts as the engine set them, its image and
// its object. The model draws from these on demand; no per-cell objects.
class TQtListItem final : public TListItem {
 public:
  explicit TQtListItem(TListModel& model) : FModel(model) {}
  std::string Caption() const override { return Text(0); }
  void SetCaption(const std::string& text) override { SetText(0, text); }
  std::string SubItem(int index) const override { return Text(index + 1); }
  void SetSubItem(int index, const std::string& text) override { SetText(index + 1, text); }
  int ImageIndex() const override { return FImage; }
  void SetImageIndex(int index) override;
  TFSObject* Data() const override { return FData; }
  void SetData(TFSObject* data) override { FData = data; }
  bool Selected() const override;
  int Row() const { return FRow; }
  // The text of a column (0: the caption); empty past the texts set.
  const std::string& Text(int column) const;
  void SetText(int column, const std::string& text);

 private:
  friend class TListModel;
  TListModel& FModel;
  std::vector<std::string> FTexts;
  int FImage = -1;
  TFSObject* FData = nullptr;
  int FRow = -1;
};

class TListOwner {
 public:
  virtual ~TListOwner() = default;
  virtual void LockStatus() = 0;
  virtual void UnlockStatus() = 0;
  virtual void SortList() = 0;
};

inline constexpr int kHandleRole = Qt::UserRole + 1;

// The entry list's model: a row vector of the engine's texts, drawn on demand
// (tens of thousands of rows of per-cell item objects took seconds to fill
// and sort). In a bulk bracket rows are added and reordered silently and the
// views hear once, at the end, that the layout changed (selection and column
// widths stay).
class TListModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  ~TListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  void AddColumn(const QString& caption);
  void RemoveColumns();
  // Removes every row.
  void Clear();
  TQtListItem* Append();
  TQtListItem* Row(int row) const;
  // The shown text of a cell.
  QString Text(int row, int column) const;
  // The rows in their order, and a new order of the same rows (the selection
  // and the current row move with their rows).
  std::vector<TQtListItem*> Rows() const;
  void Reorder(const std::vector<TQtListItem*>& order);
  void BeginBulk();
  void EndBulk();
  void SetSelection(QItemSelectionModel* selection) { FSelection = selection; }
  QItemSelectionModel* Selection() const { return FSelection; }

 private:
  friend class TQtListItem;
  void CellChanged(const TQtListItem& item, int column);
  std::vector<std::unique_ptr<TQtListItem>> FRows;
  QStringList FHeaders;
  QItemSelectionModel* FSelection = nullptr;
  int FBulk = 0;
};

class TQtListView final : public TListView {
 public:
  TQtListView(TListModel* model, QItemSelectionModel* selection, QTreeView* details,
              TListOwner* owner)
      : FModel(model), FSelection(selection), FDetails(details), FOwner(owner) {
    model->SetSelection(selection);
  }
  void AddColumn(const std::string& caption, int width) override;
  void SetVisible(bool visible) override;
  void ClearItems() override;
  TListItem* AddItem() override;
  int ItemCount() const override;
  TListItem* Item(int index) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void Sort() override { FOwner->SortList(); }
  void LockStatus() override { FOwner->LockStatus(); }
  void UnlockStatus() override { FOwner->UnlockStatus(); }

  // Removes the rows and the columns.
  void Reset();
  int ColumnCount() const { return FModel->columnCount(); }
  TListModel* Model() const { return FModel; }
  QItemSelectionModel* Selection() const { return FSelection; }
  // The handle of a model row, or none.
  TQtListItem* ItemAtRow(int row) const { return FModel->Row(row); }

 private:
  TListModel* FModel;
  QItemSelectionModel* FSelection;
  QTreeView* FDetails;
  TListOwner* FOwner;
  int FUpdates = 0;
};

}  // namespace pelmore::ui
