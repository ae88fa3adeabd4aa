// The engine's abstract tree and list views over the main window's widgets.
#pragma once

#include <QStandardItemModel>
#include <QTreeWidgetItem>
#include <deque>
#include <memory>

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

class TQtListView;

class TQtListItem final : public TListItem {
 public:
  TQtListItem(TQtListView& view, QStandardItem* item0) : FView(view), FItem0(item0) {}
  std::string Caption() const override;
  void SetCaption(const std::string& text) override;
  std::string SubItem(int index) const override;
  void SetSubItem(int index, const std::string& text) override;
  int ImageIndex() const override { return FImage; }
  void SetImageIndex(int index) override;
  TFSObject* Data() const override { return FData; }
  void SetData(TFSObject* data) override { FData = data; }
  bool Selected() const override;
  QStandardItem* Item0() const { return FItem0; }
  int Row() const;

 private:
  QStandardItem* Cell(int column) const;
  TQtListView& FView;
  QStandardItem* FItem0;
  int FImage = -1;
  TFSObject* FData = nullptr;
};

class TListOwner {
 public:
  virtual ~TListOwner() = default;
  virtual void LockStatus() = 0;
  virtual void UnlockStatus() = 0;
  virtual void SortList() = 0;
};

inline constexpr int kHandleRole = Qt::UserRole + 1;

// The entry list's model. Filling or reordering tens of thousands of rows one
// signal per row made the views redo their bookkeeping for every row; in a
// bulk bracket the rows change silently and the views hear once, at the end,
// that the layout changed (selection and column widths stay).
class TListModel final : public QStandardItemModel {
 public:
  using QStandardItemModel::QStandardItemModel;
  void BeginBulk();
  void EndBulk();

 private:
  int FBulk = 0;
};

class TQtListView final : public TListView {
 public:
  TQtListView(TListModel* model, QItemSelectionModel* selection, QTreeView* details,
              TListOwner* owner)
      : FModel(model), FSelection(selection), FDetails(details), FOwner(owner) {}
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
  int ColumnCount() const { return FColumns; }
  TListModel* Model() const { return FModel; }
  QItemSelectionModel* Selection() const { return FSelection; }
  // The handle of a model row, or none.
  TQtListItem* ItemAtRow(int row) const;

 private:
  TListModel* FModel;
  QItemSelectionModel* FSelection;
  QTreeView* FDetails;
  TListOwner* FOwner;
  int FColumns = 0;
  int FUpdates = 0;
  std::deque<std::unique_ptr<TQtListItem>> FHandles;
};

}  // namespace pelmore::ui
