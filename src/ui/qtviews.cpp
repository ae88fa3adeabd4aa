/*
 * Adapts the engine's abstract tree and list views to Qt widgets. On the tree side, each node is a
 * QTreeWidgetItem that the widget owns, and sorting uses a locale-aware name order. On the list
 * side, rows are TQtListItem objects owned by TListModel, which hands out their texts and icons to
 * the views only when asked. An item's setters report back through CellChanged, so only the
 * changed cell is repainted. Both views count nested BeginUpdate/EndUpdate calls; the list's
 * outermost pair opens a model bulk bracket, and closing it widens the detail columns to fit.
 */
#include "ui/qtviews.h"

#include <QCollator>
#include <QHash>
#include <QIcon>
#include <QHeaderView>
#include <QLocale>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>

#include "ui/glyphs.h"

namespace pelmore::ui {

namespace {
// NodeOf checks this type tag before its static_cast, so only items constructed with it are
// treated as nodes.
constexpr int kNodeType = QTreeWidgetItem::UserType + 7;

// QtCompareNames builds this once into a static, so a later change of system locale is not picked
// up. Case sensitivity makes names that differ only in case unequal under the collation itself.
QCollator MakeCollator() {
  // The user's collation; in the plain C locale the language-neutral one, so
  // that names sort as people read them ("kitten" before "To the landlord")
  // rather than by byte value.
  QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseSensitive);
  return collator;
}
// The folder images are drawn once: drawing one per row made listing a large
// folder slow.
const QIcon& CachedFolderIcon(int index) {
  static QHash<int, QIcon> icons;
  auto it = icons.find(index);
  if (it == icons.end()) it = icons.insert(index, FolderIcon(index));
  return it.value();
}
}  // namespace

namespace {
// A name as UTF-16 for the collator. Sorting a large list compares names
// hundreds of thousands of times: the usual short ASCII names are widened on
// the stack instead of in a new string each time.
struct TWide {
  // Pure ASCII names of up to 128 bytes fit here one unit per byte.
  char16_t Units[128];
  // Holds longer or non-ASCII names; the returned view then points into this string.
  QString Other;
};
// The result views memory inside wide, so it is valid only while wide lives and is not reused.
// Example: "abc" ORs to 0x63, below 0x80, and is copied as three units; a UTF-8 name with any byte
// at or above 0x80 is decoded by fromStdString instead.
QStringView Widen(const std::string& s, TWide& wide) {
  if (s.size() <= std::size(wide.Units)) {
    unsigned char high = 0;  // two plain loops: the compiler runs them many bytes at a time
    for (char c : s) high |= static_cast<unsigned char>(c);
    // When no byte has its top bit set, every UTF-8 byte equals its UTF-16 unit.
    if (high < 0x80) {
      std::transform(s.begin(), s.end(), wide.Units, [](char c) { return static_cast<char16_t>(c); });
      return QStringView(wide.Units, static_cast<qsizetype>(s.size()));
    }
  }
  wide.Other = QString::fromStdString(s);
  return wide.Other;
}
}  // namespace

// Returns negative, zero or positive. The byte-order tiebreak means zero only for identical
// strings, so repeated sorts give the same result.
int QtCompareNames(const std::string& a, const std::string& b) {
  static const QCollator collator = MakeCollator();
  TWide wa, wb;
  // Both TWide buffers stay on this frame, so both views remain valid through the compare call.
  const int r = collator.compare(Widen(a, wa), Widen(b, wb));
  return r != 0 ? r : a.compare(b);  // equal under the collation: still a fixed order
}

// Editable so nodes can be renamed in place. The child indicator stays hidden until SetHasChildren
// forces it on.
TQtTreeNode::TQtTreeNode(const std::string& text) : QTreeWidgetItem(kNodeType) {
  setText(0, QString::fromStdString(text));
  setFlags(flags() | Qt::ItemIsEditable);
  setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::string TQtTreeNode::Text() const { return text(0).toStdString(); }
void TQtTreeNode::SetText(const std::string& text) { setText(0, QString::fromStdString(text)); }

// A negative index clears the icon, while FImage keeps the raw value for ImageIndex.
void TQtTreeNode::SetImageIndex(int index) {
  FImage = index;
  setIcon(0, index >= 0 ? CachedFolderIcon(index) : QIcon());
}

// Also true for a node whose indicator SetHasChildren(true) forced on before any child was added.
bool TQtTreeNode::HasChildren() const {
  return childCount() > 0 || childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TQtTreeNode::SetHasChildren(bool value) {
  setChildIndicatorPolicy(value ? QTreeWidgetItem::ShowIndicator
                                : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Returns null for a null item or any other item type.
TQtTreeNode* NodeOf(QTreeWidgetItem* item) {
  return item && item->type() == kNodeType ? static_cast<TQtTreeNode*>(item) : nullptr;
}

// Ownership passes to the Qt tree (the parent item or the widget). A null parent, or one that is
// not a TQtTreeNode, puts the node at top level.
TTreeNode* TQtTreeView::AddChild(TTreeNode* parent, const std::string& text) {
  auto* node = new TQtTreeNode(text);
  if (auto* p = dynamic_cast<TQtTreeNode*>(parent))
    p->addChild(node);
  else
    FTree->addTopLevelItem(node);
  return node;
}

// takeChildren detaches every child; they are stable-sorted, put back, and each is then sorted
// recursively, so the whole subtree ends up ordered. Equal names keep their previous relative
// order, and the recursion goes as deep as the tree.
void TQtTreeView::SortChildren(TTreeNode* node) {
  auto* p = dynamic_cast<TQtTreeNode*>(node);
  if (!p) return;
  // The order of the entry list's names (locale-aware).
  QList<QTreeWidgetItem*> children = p->takeChildren();
  std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return CompareNames(a->text(0).toStdString(), b->text(0).toStdString()) < 0;
  });
  p->addChildren(children);
  for (QTreeWidgetItem* c : children)
    if (auto* n = NodeOf(c)) SortChildren(n);
}

// Only the outermost pair toggles painting. Example: Begin, Begin, End leaves painting off until
// the second End.
void TQtTreeView::BeginUpdate() {
  if (FUpdates++ == 0) FTree->setUpdatesEnabled(false);
}

void TQtTreeView::EndUpdate() {
  // An EndUpdate at count zero is ignored, so the count never goes negative.
  if (FUpdates > 0 && --FUpdates == 0) FTree->setUpdatesEnabled(true);
}

void TQtTreeView::SetSpecialNodes(TTreeNode* root, TTreeNode* deleted, TTreeNode* lost,
                                  TTreeNode* searched) {
  // Forwarded only when an owner was given; otherwise the call is dropped.
  if (FOwner) FOwner->SetSpecialNodes(root, deleted, lost, searched);
}

// Out-of-range columns get a static empty string. A reference into FTexts stays valid only until a
// SetText grows the vector.
const std::string& TQtListItem::Text(int column) const {
  static const std::string empty;
  return column >= 0 && static_cast<size_t>(column) < FTexts.size() ? FTexts[static_cast<size_t>(column)] : empty;
}

// Negative columns are ignored. Setting column 3 on an item that has one text leaves columns 1 and
// 2 empty, then asks the model to repaint that one cell.
void TQtListItem::SetText(int column, const std::string& text) {
  if (column < 0) return;
  const auto c = static_cast<size_t>(column);
  if (c >= FTexts.size()) FTexts.resize(c + 1);
  FTexts[c] = text;
  FModel.CellChanged(*this, column);
}

// data shows the image only in column 0, so only that cell is reported.
void TQtListItem::SetImageIndex(int index) {
  FImage = index;
  FModel.CellChanged(*this, 0);
}

// False when there is no selection model or the item is not placed in the model (FRow -1);
// otherwise it reads whether the row's column-0 cell is selected.
bool TQtListItem::Selected() const {
  QItemSelectionModel* selection = FModel.Selection();
  return selection && FRow >= 0 && selection->isSelected(FModel.index(FRow, 0));
}

TListModel::~TListModel() = default;

// The table is flat: any valid parent has no children.
int TListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FHeaders.size());
}

// Serves text for display and editing, the folder icon in column 0 when an image is set, and,
// under kHandleRole, the item's address as an integer so a view can map an index back to its
// TQtListItem. Columns past the header count return nothing even if texts were set there.
QVariant TListModel::data(const QModelIndex& index, int role) const {
  const TQtListItem* row = index.isValid() ? Row(index.row()) : nullptr;
  if (!row || index.column() >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return QString::fromStdString(row->Text(index.column()));
    case Qt::DecorationRole:
      if (index.column() == 0 && row->FImage >= 0) return CachedFolderIcon(row->FImage);
      break;
    case kHandleRole:
      if (index.column() == 0) return QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(row));
      break;
    default:
      break;
  }
  return {};
}

// Only column 0 in edit role can be written. Renaming in place sets the caption, which reaches the
// views through CellChanged; any text is accepted, including an empty one.
bool TListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TQtListItem* row = index.isValid() ? Row(index.row()) : nullptr;
  if (!row || index.column() != 0 || role != Qt::EditRole) return false;
  row->SetCaption(value.toString().toStdString());
  return true;
}

Qt::ItemFlags TListModel::flags(const QModelIndex& index) const {
  // An invalid index stands for the empty area of the view; it accepts drops so rows can be
  // dropped there.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  // Rows can be dragged about in the icon views.
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (index.column() == 0) f |= Qt::ItemIsEditable;  // rename in place
  return f;
}

Qt::DropActions TListModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FHeaders.size())
    return FHeaders[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

// Appends at the end; existing rows show empty text there until set, because Text returns empty
// past the texts stored.
void TListModel::AddColumn(const QString& caption) {
  const int c = static_cast<int>(FHeaders.size());
  beginInsertColumns(QModelIndex(), c, c);
  FHeaders.append(caption);
  endInsertColumns();
}

// Row texts are kept, so columns added again show them once more.
void TListModel::RemoveColumns() {
  if (FHeaders.isEmpty()) return;
  beginRemoveColumns(QModelIndex(), 0, static_cast<int>(FHeaders.size()) - 1);
  FHeaders.clear();
  endRemoveColumns();
}

// Items are destroyed, so pointers obtained from Append, Row or Rows dangle afterwards.
void TListModel::Clear() {
  if (FRows.empty()) return;
  if (FBulk > 0) {
    // Inside a bracket the views are told at its end; indexes kept elsewhere
    // must not point at the rows that go.
    const QModelIndexList kept = persistentIndexList();
    // Each persistent index is mapped to an invalid index, which drops the selection and the
    // current row before the rows vanish; the views learn the new row count from EndBulk's
    // layoutChanged.
    changePersistentIndexList(kept, QModelIndexList(kept.size()));
    FRows.clear();
    return;
  }
  beginRemoveRows(QModelIndex(), 0, static_cast<int>(FRows.size()) - 1);
  FRows.clear();
  endRemoveRows();
}

// The new item's FRow is its position in FRows. Texts are reserved for one per column, and at
// least one, so the caption fits. Inside a bracket the insert signals are skipped and EndBulk's
// layoutChanged covers them.
TQtListItem* TListModel::Append() {
  const int row = static_cast<int>(FRows.size());
  auto item = std::make_unique<TQtListItem>(*this);
  item->FRow = row;
  item->FTexts.reserve(static_cast<size_t>(std::max<qsizetype>(FHeaders.size(), 1)));
  if (FBulk == 0) beginInsertRows(QModelIndex(), row, row);
  FRows.push_back(std::move(item));
  if (FBulk == 0) endInsertRows();
  return FRows.back().get();
}

// Null for negative or too-large rows.
TQtListItem* TListModel::Row(int row) const {
  return row >= 0 && static_cast<size_t>(row) < FRows.size() ? FRows[static_cast<size_t>(row)].get() : nullptr;
}

// Goes through data, so the result is empty for columns past the headers.
QString TListModel::Text(int row, int column) const { return data(index(row, column)).toString(); }

// Non-owning pointers, valid until the rows are cleared.
std::vector<TQtListItem*> TListModel::Rows() const {
  std::vector<TQtListItem*> rows;
  rows.reserve(FRows.size());
  for (const auto& r : FRows) rows.push_back(r.get());
  return rows;
}

// order must be a permutation of the current rows. The size check and the per-item checks (this
// model, FRow pointing back at the same object, not seen twice) each return on failure, leaving
// FRows untouched and emitting nothing.
void TListModel::Reorder(const std::vector<TQtListItem*>& order) {
  const size_t n = FRows.size();
  if (order.size() != n) return;
  // Every row exactly once, or nothing changes.
  std::vector<char> seen(n, 0);
  for (TQtListItem* item : order) {
    if (!item || &item->FModel != this || item->FRow < 0 || static_cast<size_t>(item->FRow) >= n ||
        FRows[static_cast<size_t>(item->FRow)].get() != item || seen[static_cast<size_t>(item->FRow)])
      return;
    seen[static_cast<size_t>(item->FRow)] = 1;
  }
  std::vector<std::unique_ptr<TQtListItem>> next(n);
  if (FBulk == 0) emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // moved maps an old row to its new row. Example: rows A0 B1 C2 with order C A B give moved[2]=0,
  // moved[0]=1, moved[1]=2.
  std::vector<int> moved(n);
  for (size_t i = 0; i < n; ++i) {
    TQtListItem* item = order[i];
    moved[static_cast<size_t>(item->FRow)] = static_cast<int>(i);
    next[i] = std::move(FRows[static_cast<size_t>(item->FRow)]);
  }
  FRows.swap(next);
  // Each row number is rewritten after the swap, so FRow again matches the position that Row and
  // Selected rely on.
  for (size_t i = 0; i < n; ++i) FRows[i]->FRow = static_cast<int>(i);
  // The selection and the current row are kept as persistent indexes: they follow their rows.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  // Each persistent index keeps its column and takes its row's new position; indexes outside the
  // old rows become invalid. This runs inside bulk brackets too.
  for (const QModelIndex& i : from)
    to.append(i.row() >= 0 && static_cast<size_t>(i.row()) < n ? index(moved[static_cast<size_t>(i.row())], i.column())
                                                               : QModelIndex());
  changePersistentIndexList(from, to);
  if (FBulk == 0) emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TListModel::CellChanged(const TQtListItem& item, int column) {
  // Nothing is emitted inside a bracket, for items not placed in the model, or for columns without
  // a header.
  if (FBulk > 0 || item.FRow < 0 || column >= FHeaders.size()) return;
  const QModelIndex at = index(item.FRow, column);
  emit dataChanged(at, at);
}

// Only the outermost call signals, before any row changes, so the views can save their persistent
// state.
void TListModel::BeginBulk() {
  if (FBulk++ > 0) return;
  emit layoutAboutToBeChanged();
}

void TListModel::EndBulk() {
  // An EndBulk at count zero is ignored; only the last close emits.
  if (FBulk == 0 || --FBulk > 0) return;
  emit layoutChanged();
}

void TQtListView::AddColumn(const std::string& caption, int width) {
  FModel->AddColumn(QString::fromStdString(caption));
  // The width applies only when a details view exists, and to the column just added.
  if (FDetails) FDetails->setColumnWidth(FModel->columnCount() - 1, width);
}

// The flag is ignored.
void TQtListView::SetVisible(bool /*visible*/) {
  // The views stay on screen; the row removal and refill happen in one bracket.
}

void TQtListView::ClearItems() {
  // The selection is cleared before the rows go, so it holds no indexes to removed rows.
  FSelection->clearSelection();
  FModel->Clear();
}

void TQtListView::Reset() {
  // Rows go first, then the headers.
  ClearItems();
  FModel->RemoveColumns();
}

// The model owns the returned item; the view does not.
TListItem* TQtListView::AddItem() { return FModel->Append(); }

int TQtListView::ItemCount() const { return FModel->rowCount(); }

TListItem* TQtListView::Item(int index) { return FModel->Row(index); }

void TQtListView::BeginUpdate() {
  // The outermost call stops painting the details view and opens the model bracket; nested calls
  // only count.
  if (FUpdates++ == 0) {
    if (FDetails) FDetails->setUpdatesEnabled(false);
    FModel->BeginBulk();
  }
}

void TQtListView::EndUpdate() {
  if (FUpdates > 0 && --FUpdates == 0) FModel->EndBulk();
  // The fitting runs once the count is zero and painting is still off, which is what turns
  // painting back on.
  if (FUpdates == 0 && FDetails && !FDetails->updatesEnabled()) {
    // Columns as narrow as the program's layout asks, but never clipping the
    // header or the texts in view (only those: measuring a thousand rows per
    // column after each fill was a good part of listing a large folder).
    QHeaderView* header = FDetails->header();
    const int precision = header->resizeContentsPrecision();
    // Precision 0 makes sizeHintForColumn measure only the rows in view; the previous precision is
    // restored after the loop.
    header->setResizeContentsPrecision(0);
    const int columns = FModel->columnCount();
    for (int c = 0; c < columns; ++c) {
      const QString title = FModel->headerData(c, Qt::Horizontal).toString();
      // The header title plus 20 pixels is compared with the widest visible cell. Example: title
      // 60, cells 50 gives 80. Columns are only widened here, never narrowed.
      const int need = std::max(FDetails->header()->fontMetrics().horizontalAdvance(title) + 20,
                                static_cast<QAbstractItemView*>(FDetails)->sizeHintForColumn(c));
      if (need > FDetails->columnWidth(c)) FDetails->setColumnWidth(c, need);
    }
    header->setResizeContentsPrecision(precision);
    FDetails->setUpdatesEnabled(true);
  }
}

}  // namespace pelmore::ui
