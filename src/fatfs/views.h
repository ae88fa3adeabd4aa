// Small abstract tree and list views that the volume and folder objects fill
// themselves. The desktop program wraps its widgets in them; the command line
// and the tests use plain in-memory versions.
#pragma once

#include <string>

namespace pelmore {

class TFSObject;

class TTreeNode {
 public:
  virtual ~TTreeNode() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual int ImageIndex() const = 0;
  // Sets the image and the selected image alike.
  virtual void SetImageIndex(int index) = 0;
  // Whether the node shows an expand button before its children are added.
  virtual bool HasChildren() const = 0;
  virtual void SetHasChildren(bool value) = 0;
  // The directory object the node carries, or none.
  virtual TFSObject* Data() const = 0;
  virtual void SetData(TFSObject* data) = 0;
};

class TTreeView {
 public:
  virtual ~TTreeView() = default;
  // Adds a node under parent (none: a top-level node) and returns it; the view owns it.
  virtual TTreeNode* AddChild(TTreeNode* parent, const std::string& text) = 0;
  // Sorts the children of node by their text, byte-wise, recursively.
  virtual void SortChildren(TTreeNode* node) = 0;
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  // Records the four top-level nodes of a volume as the main window's special nodes.
  virtual void SetSpecialNodes(TTreeNode* /*root*/, TTreeNode* /*deleted*/, TTreeNode* /*lost*/,
                               TTreeNode* /*searched*/) {}
};

class TListItem {
 public:
  virtual ~TListItem() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& text) = 0;
  // Sub-item i is the text of column i + 1.
  virtual std::string SubItem(int index) const = 0;
  virtual void SetSubItem(int index, const std::string& text) = 0;
  virtual int ImageIndex() const = 0;
  virtual void SetImageIndex(int index) = 0;
  // The directory or file object the row carries, or none.
  virtual TFSObject* Data() const = 0;
  virtual void SetData(TFSObject* data) = 0;
  virtual bool Selected() const { return false; }
};

class TListView {
 public:
  virtual ~TListView() = default;
  virtual void AddColumn(const std::string& caption, int width) = 0;
  virtual void SetVisible(bool /*visible*/) {}
  virtual void ClearItems() = 0;
  // Appends a row and returns it; the view owns it.
  virtual TListItem* AddItem() = 0;
  virtual int ItemCount() const = 0;
  virtual TListItem* Item(int index) = 0;
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  // Sorts the rows through the owner's comparison (which calls CompareItems).
  virtual void Sort() {}
  // Tell the owner that a fill is running, so that it holds back status updates.
  virtual void LockStatus() {}
  virtual void UnlockStatus() {}
};

// The order of names in the views (the list's text columns and the tree's
// children): the system's locale-aware comparison, strcoll by default; a front
// end with its own collation installs it. Answers < 0, 0 or > 0.
using TNameCompare = int (*)(const std::string& a, const std::string& b);
void SetNameCompare(TNameCompare compare);  // nullptr restores strcoll
int CompareNames(const std::string& a, const std::string& b);

}  // namespace pelmore
