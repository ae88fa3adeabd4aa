#include "ui/qtviews.h"

#include <QCollator>
#include <QHash>
#include <QIcon>
#include <QHeaderView>
#include <QLocale>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>

#include "ui/glyphs.h"

namespace pelmore::ui {

namespace {
constexpr int kNodeType = QTreeWidgetItem::UserType + 7;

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

int QtCompareNames(const std::string& a, const std::string& b) {
  static const QCollator collator = MakeCollator();
  const int r = collator.compare(QString::fromStdString(a), QString::fromStdString(b));
  return r != 0 ? r : a.compare(b);  // equal under the collation: still a fixed order
}

TQtTreeNode::TQtTreeNode(const std::string& text) : QTreeWidgetItem(kNodeType) {
  setText(0, QString::fromStdString(text));
  setFlags(flags() | Qt::ItemIsEditable);
  setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::string TQtTreeNode::Text() const { return text(0).toStdString(); }
void TQtTreeNode::SetText(const std::string& text) { setText(0, QString::fromStdString(text)); }

void TQtTreeNode::SetImageIndex(int index) {
  FImage = index;
  setIcon(0, index >= 0 ? CachedFolderIcon(index) : QIcon());
}

bool TQtTreeNode::HasChildren() const {
  return childCount() > 0 || childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TQtTreeNode::SetHasChildren(bool value) {
  setChildIndicatorPolicy(value ? QTreeWidgetItem::ShowIndicator
                                : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

TQtTreeNode* NodeOf(QTreeWidgetItem* item) {
  return item && item->type() == kNodeType ? static_cast<TQtTreeNode*>(item) : nullptr;
}

TTreeNode* TQtTreeView::AddChild(TTreeNode* parent, const std::string& text) {
  auto* node = new TQtTreeNode(text);
  if (auto* p = dynamic_cast<TQtTreeNode*>(parent))
    p->addChild(node);
  else
    FTree->addTopLevelItem(node);
  return node;
}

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

void TQtTreeView::BeginUpdate() {
  if (FUpdates++ == 0) FTree->setUpdatesEnabled(false);
}

void TQtTreeView::EndUpdate() {
  if (FUpdates > 0 && --FUpdates == 0) FTree->setUpdatesEnabled(true);
}

void TQtTreeView::SetSpecialNodes(TTreeNode* root, TTreeNode* deleted, TTreeNode* lost,
                                  TTreeNode* searched) {
  if (FOwner) FOwner->SetSpecialNodes(root, deleted, lost, searched);
}

int TQtListItem::Row() const { return FItem0->row(); }

QStandardItem* TQtListItem::Cell(int column) const {
  QStandardItemModel* m = FView.Model();
  const int row = FItem0->row();
  if (row < 0 || column >= m->columnCount()) return nullptr;
  QStandardItem* cell = m->item(row, column);
  if (!cell) {
    cell = new QStandardItem;
    cell->setEditable(false);
    m->setItem(row, column, cell);
  }
  return cell;
}

std::string TQtListItem::Caption() const { return FItem0->text().toStdString(); }
void TQtListItem::SetCaption(const std::string& text) { FItem0->setText(QString::fromStdString(text)); }

std::string TQtListItem::SubItem(int index) const {
  const int row = FItem0->row();
  QStandardItem* cell = row >= 0 ? FView.Model()->item(row, index + 1) : nullptr;
  return cell ? cell->text().toStdString() : std::string();
}

void TQtListItem::SetSubItem(int index, const std::string& text) {
  if (QStandardItem* cell = Cell(index + 1)) cell->setText(QString::fromStdString(text));
}

void TQtListItem::SetImageIndex(int index) {
  FImage = index;
  FItem0->setIcon(index >= 0 ? CachedFolderIcon(index) : QIcon());
}

bool TQtListItem::Selected() const {
  return FView.Selection()->isSelected(FItem0->index());
}

void TQtListView::AddColumn(const std::string& caption, int width) {
  const int c = FColumns++;
  if (FModel->columnCount() < FColumns) FModel->setColumnCount(FColumns);
  FModel->setHeaderData(c, Qt::Horizontal, QString::fromStdString(caption));
  if (FDetails) FDetails->setColumnWidth(c, width);
}

void TQtListView::SetVisible(bool /*visible*/) {
  // The views stay on screen; the row removal and refill happen in one bracket.
}

void TQtListView::ClearItems() {
  FSelection->clearSelection();
  FModel->removeRows(0, FModel->rowCount());
  FHandles.clear();
}

void TQtListView::Reset() {
  ClearItems();
  FModel->setColumnCount(0);
  FColumns = 0;
}

TListItem* TQtListView::AddItem() {
  QList<QStandardItem*> row;
  auto* item0 = new QStandardItem;
  item0->setEditable(true);
  row.append(item0);
  for (int c = 1; c < std::max(FColumns, 1); ++c) {
    auto* cell = new QStandardItem;
    cell->setEditable(false);
    row.append(cell);
  }
  FModel->appendRow(row);
  FHandles.push_back(std::make_unique<TQtListItem>(*this, item0));
  TQtListItem* handle = FHandles.back().get();
  item0->setData(QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(handle)), kHandleRole);
  return handle;
}

int TQtListView::ItemCount() const { return FModel->rowCount(); }

TQtListItem* TQtListView::ItemAtRow(int row) const {
  QStandardItem* item0 = row >= 0 ? FModel->item(row, 0) : nullptr;
  return item0 ? reinterpret_cast<TQtListItem*>(item0->data(kHandleRole).value<quintptr>()) : nullptr;
}

TListItem* TQtListView::Item(int index) { return ItemAtRow(index); }

void TListModel::BeginBulk() {
  if (FBulk++ > 0) return;
  emit layoutAboutToBeChanged();
  blockSignals(true);
}

void TListModel::EndBulk() {
  if (FBulk == 0 || --FBulk > 0) return;
  blockSignals(false);
  emit layoutChanged();
}

void TQtListView::BeginUpdate() {
  if (FUpdates++ == 0) {
    if (FDetails) FDetails->setUpdatesEnabled(false);
    FModel->BeginBulk();
  }
}

void TQtListView::EndUpdate() {
  if (FUpdates > 0 && --FUpdates == 0) FModel->EndBulk();
  if (FUpdates == 0 && FDetails && !FDetails->updatesEnabled()) {
    // Columns as narrow as the program's layout asks, but never clipping the
    // header or the texts in view.
    for (int c = 0; c < FColumns; ++c) {
      const QString title = FModel->headerData(c, Qt::Horizontal).toString();
      const int need = std::max(FDetails->header()->fontMetrics().horizontalAdvance(title) + 20,
                                static_cast<QAbstractItemView*>(FDetails)->sizeHintForColumn(c));
      if (need > FDetails->columnWidth(c)) FDetails->setColumnWidth(c, need);
    }
    FDetails->setUpdatesEnabled(true);
  }
}

}  // namespace pelmore::ui
