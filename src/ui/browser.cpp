// The folder tree and the entry list of the main window.
#include <QAction>
#include <QHash>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QItemSelectionModel>
#include <QListView>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "fatfs/diskfs.h"
#include "foundation/helpers.h"
#include "foundation/host.h"
#include "foundation/report.h"
#include "foundation/statusmodel.h"
#include "recovery/save.h"
#include "ui/dirseldlg.h"
#include "ui/fatdlg.h"
#include "ui/finddlg.h"
#include "ui/guihost.h"
#include "ui/mainform.h"
#include "ui/propdlg.h"

namespace pelmore::ui {

namespace {

// The directory behind a tree item; null for items without a node or whose data is not a
// directory.
TCustomDirectory* FolderOf(QTreeWidgetItem* item) {
  TQtTreeNode* node = NodeOf(item);
  return node ? dynamic_cast<TCustomDirectory*>(node->Data()) : nullptr;
}

// Null for nodes of other kinds.
QTreeWidgetItem* ItemOf(TTreeNode* node) { return dynamic_cast<TQtTreeNode*>(node); }

// Directories and files each keep their own Parent field; any other object gets null.
TCustomDirectory* ParentOf(TFSObject* object) {
  if (auto* d = dynamic_cast<TCustomDirectory*>(object)) return d->Parent;
  if (auto* f = dynamic_cast<TCustomFile*>(object)) return f->Parent;
  return nullptr;
}

// The folders' expanded marks belong to the tree nodes that showed them: when
// the nodes go (another volume is shown), the marks must go too, or the next
// expansion adds nothing. The listings read so far stay.
void ForgetExpansion(TCustomDrive& drive) {
  // Walks the four top folders and every directory already listed below them without recursion;
  // the seen set keeps a folder reached twice from being walked again.
  std::vector<TCustomDirectory*> todo{drive.RootDir, drive.DeletedDir, drive.LostDir, drive.SearchedDir};
  std::unordered_set<TCustomDirectory*> seen;
  while (!todo.empty()) {
    TCustomDirectory* dir = todo.back();
    todo.pop_back();
    if (!dir || !seen.insert(dir).second) continue;
    dir->Expanded = 0;
    // A folder never listed has no Items, so the walk stops there.
    if (!dir->Items) continue;
    for (const auto& entry : *dir->Items)
      if (auto* sub = dynamic_cast<TCustomDirectory*>(entry.get())) todo.push_back(sub);
  }
}

}  // namespace

void TMainForm::SetSpecialNodes(TTreeNode* root, TTreeNode* deleted, TTreeNode* lost,
                                TTreeNode* searched) {
  RootNode = root;
  DeletedNode = deleted;
  LostNode = lost;
  SearchedNode = searched;
}

TQtListItem* TMainForm::RowItem(int row) const { return ListView1->ItemAtRow(row); }

QList<int> TMainForm::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& i : ListDetails->selectionModel()->selectedRows(0)) rows.append(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Takes the first selected row in row order, not the row clicked last.
TFSObject* TMainForm::SelectedObject() const {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return nullptr;
  TQtListItem* item = RowItem(rows.front());
  return item ? item->Data() : nullptr;
}

// True for the deleted node itself and for any item below it.
bool TMainForm::IsDeletedView(QTreeWidgetItem* node) const {
  for (QTreeWidgetItem* n = node; n; n = n->parent())
    if (n == ItemOf(DeletedNode)) return true;
  return false;
}

// Rebuilds the tree for CurrentDrive. The list is emptied and the current node dropped before the
// tree items are deleted, because both point into them, and signals are blocked while clearing so
// that no selection change lists a folder being destroyed.
void TMainForm::ResetTree() {
  ListView1->ClearItems();
  SortColumn = 0;
  SortAscending = true;
  CurrentNode = nullptr;
  {
    const QSignalBlocker block(TreeView1);
    TreeView1->clearSelection();
    TreeView1->clear();
  }
  RootNode = DeletedNode = LostNode = SearchedNode = nullptr;
  TreeView1->setToolTip(QString());
  ContentTitle->clear();  // it named a folder of the volume shown before
  // Comes before BuildTree, so every folder of the new tree lists its children again on its first
  // expansion.
  ForgetExpansion(*CurrentDrive);
  CurrentDrive->BuildTree(*TreeAdapter);
  ListView1->Reset();
  CurrentDrive->SetupColumns(*ListView1);
  ListDetails->header()->setSortIndicator(SortColumn, Qt::AscendingOrder);
  UpdateCommands();
}

// An exception from a listing is shown as a message; the update brackets the listing may have
// opened are closed and the node is collapsed without firing signals.
void TMainForm::ExpandGuarded(QTreeWidgetItem* node) {
  try {
    TreeExpanded(node);
  } catch (const std::exception& e) {
    TreeAdapter->EndUpdate();
    TreeView1->setUpdatesEnabled(true);
    {
      const QSignalBlocker block(TreeView1);
      node->setExpanded(false);
    }
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, e.what(), ProgramName.toStdString());
  }
}

void TMainForm::TreeExpanded(QTreeWidgetItem* item) {
  TQtTreeNode* node = NodeOf(item);
  TCustomDirectory* folder = FolderOf(item);
  if (!folder) return;
  // The third argument tells the folder whether it is listed under the deleted node.
  folder->ExpandNode(*TreeAdapter, node, IsDeletedView(item));
  if (folder->Expanded == 0) {
    // The listing failed (and was reported): the node stays collapsed, and a
    // later expansion tries again.
    const QSignalBlocker block(TreeView1);
    item->setExpanded(false);
    return;
  }
  // Deleted folders get image 7 and others image 1 when expanded, matching 6 and 0 in
  // TreeCollapsed; the special nodes keep their own images.
  if (node != DeletedNode && node != LostNode && node != SearchedNode)
    node->SetImageIndex((folder->Deleted & kEntryDeleted) ? 7 : 1);
}

void TMainForm::TreeCollapsed(QTreeWidgetItem* item) {
  TQtTreeNode* node = NodeOf(item);
  TCustomDirectory* folder = FolderOf(item);
  if (!folder || node == DeletedNode || node == LostNode || node == SearchedNode) return;
  node->SetImageIndex((folder->Deleted & kEntryDeleted) ? 6 : 0);
}

// Each change takes a ticket and keeps processing events for up to 100 ms; a newer change raises
// ChangeTicket, and the older call then returns without listing. Example: three arrow presses
// within 100 ms list only the third node. The ticket goes back to 0 once a listing is done.
void TMainForm::TreeChange(QTreeWidgetItem* changed) {
  const int ticket = ++ChangeTicket;
  const uint32_t start = Host().TickCount();
  // Let quick successive changes (arrow keys held down) overtake this one.
  do {
    Host().ProcessMessages();
  } while (static_cast<uint32_t>(Host().TickCount() - start) <= 100 && ChangeTicket <= ticket);
  if (ChangeTicket != ticket) return;
  ListNode(changed);
  ChangeTicket = 0;
}

void TMainForm::ListNode(QTreeWidgetItem* changed) {
  QTreeWidgetItem* selected = TreeView1->currentItem();
  // A hidden tree, or no current item, lists nothing.
  if (TreeView1->isVisible() && selected) {
    TQtTreeNode* node = NodeOf(selected);
    // A node without data empties the list, while a node whose data is not a folder leaves the
    // list as it was.
    if (!node || !node->Data()) {
      ListView1->ClearItems();
    } else if (auto* folder = FolderOf(selected)) {
      ++FillCount;
      folder->FillListView(*ListView1, IsDeletedView(changed));
      // CurrentNode becomes the changed item, which UpdateStatus and the list commands take as the
      // listed folder.
      CurrentNode = changed;
      UpdateStatus();
    }
  }
}

void TMainForm::UpdateStatus() {
  // While StatusLock is above zero, neither the title nor the status panels change.
  if (StatusLock > 0) return;
  TCustomDirectory* current = FolderOf(CurrentNode);
  if (current)
    ContentTitle->setText(QString::fromStdString(
        "Content of '" + ShortenPath(current->GetPath(nullptr), 15) + "'"));
  const QList<int> selected = SelectedRows();
  // Only TFATFile rows add to the total, summed in bytes and shown in whole KB: 1500 and 700 bytes
  // show as 2 KB.
  uint32_t total = 0;
  auto addSize = [&](int row) {
    TQtListItem* item = RowItem(row);
    if (auto* file = item ? dynamic_cast<TFATFile*>(item->Data()) : nullptr) total += file->Size;
  };
  if (!selected.isEmpty()) {
    for (int row : selected) addSize(row);
    Panel[0]->setText(QStringLiteral("%1 Object(s) selected").arg(selected.size()));
  } else {
    for (int row = 0; row < ListModel->rowCount(); ++row) addSize(row);
    Panel[0]->setText(QStringLiteral("%1 Object(s)").arg(ListModel->rowCount()));
  }
  Panel[1]->setText(QStringLiteral("%1 KB").arg(total / 1024));
  // Up a level is enabled only when the listed folder has a parent.
  ButtonParent->setEnabled(current && current->Parent);
}

void TMainForm::UpdateCommands() {
  const QList<int> selected = SelectedRows();
  bool save = false, single = false, view = false;
  // One selected row enables saving, renaming and properties, plus viewing when it is a file;
  // several rows enable only saving.
  if (selected.size() == 1) {
    TQtListItem* item = RowItem(selected.front());
    TFSObject* object = item ? item->Data() : nullptr;
    save = single = true;
    view = dynamic_cast<TCustomFile*>(object) != nullptr;
  } else if (selected.size() > 1) {
    save = true;
  }
  for (QAction* a : {ActSave, CtxSave}) a->setEnabled(save);
  ButtonSave->setEnabled(save);
  for (QAction* a : {ActRename, CtxRename, ActProperties, CtxProperties}) a->setEnabled(single);
  // The viewer comes with its own dialog; without it the entries stay off.
  const bool viewer = view && static_cast<bool>(ShowViewer);
  for (QAction* a : {ActViewHex, ActViewText, CtxViewHex, CtxViewText}) a->setEnabled(viewer);
}

void TMainForm::RefreshList() {
  TCustomDirectory* folder = FolderOf(CurrentNode);
  if (!folder) return;
  ++FillCount;
  folder->FillListView(*ListView1, IsDeletedView(CurrentNode));
  UpdateStatus();
}

// Expands CurrentNode so its child items exist, then moves CurrentNode to the child that shows
// folder; when none matches, CurrentNode stays where it was.
void TMainForm::SelectChildNode(TCustomDirectory* folder) {
  if (!CurrentNode) return;
  CurrentNode->setExpanded(true);
  for (int i = 0; i < CurrentNode->childCount(); ++i) {
    QTreeWidgetItem* child = CurrentNode->child(i);
    if (FolderOf(child) == folder) {
      CurrentNode = child;
      return;
    }
  }
}

void TMainForm::ListClick() {
  UpdateCommands();
  UpdateStatus();
}

// Only folder rows open. The list is filled directly rather than through a tree change, so the
// tree's current item does not move.
void TMainForm::ListDblClick() {
  const QList<int> selected = SelectedRows();
  if (selected.isEmpty()) return;
  TQtListItem* item = RowItem(selected.front());
  auto* folder = item ? dynamic_cast<TCustomDirectory*>(item->Data()) : nullptr;
  if (!folder) return;
  SelectChildNode(folder);
  ++FillCount;
  // IsDeletedView is asked of the new CurrentNode, so a folder inside the deleted view is listed
  // as deleted.
  folder->FillListView(*ListView1, IsDeletedView(CurrentNode));
  ListStack->currentWidget()->setFocus();
  UpdateStatus();
}

void TMainForm::ParentFolder() {
  if (!CurrentNode || !CurrentNode->parent()) return;
  QTreeWidgetItem* parent = CurrentNode->parent();
  {
    // The parent is listed right here; no debounced listing on top of it.
    const QSignalBlocker block(TreeView1);
    TreeView1->setCurrentItem(parent);
  }
  if (TCustomDirectory* folder = FolderOf(parent)) {
    ++FillCount;
    folder->FillListView(*ListView1, IsDeletedView(parent));
  }
  ListStack->currentWidget()->setFocus();
  CurrentNode = parent;
  UpdateStatus();
}

void TMainForm::SelectAll() {
  // One drawing bracket; not the list's fill bracket, whose end would put the
  // selection back as it was before.
  ListDetails->setUpdatesEnabled(false);
  ListDetails->selectAll();
  ListDetails->setUpdatesEnabled(true);
  UpdateCommands();
  UpdateStatus();
}

void TMainForm::InvertSelection() {
  // The rows not chosen, selected as runs: toggling row by row took minutes
  // on a list of tens of thousands of rows.
  QItemSelectionModel* sel = ListDetails->selectionModel();
  const int rows = ListModel->rowCount();
  // One mark per row, taken from the current selection ranges and clipped to the model's rows.
  std::vector<char> chosen(static_cast<size_t>(rows), 0);
  for (const QItemSelectionRange& range : sel->selection())
    for (int r = std::max(0, range.top()); r <= range.bottom() && r < rows; ++r) chosen[static_cast<size_t>(r)] = 1;
  QItemSelection flip;
  const int last = std::max(0, ListModel->columnCount() - 1);
  for (int r = 0; r < rows;) {
    if (chosen[static_cast<size_t>(r)]) {
      ++r;
      continue;
    }
    int end = r;
    while (end + 1 < rows && !chosen[static_cast<size_t>(end + 1)]) ++end;
    flip.select(ListModel->index(r, 0), ListModel->index(end, last));
    r = end + 1;
  }
  sel->select(flip, QItemSelectionModel::ClearAndSelect);
  UpdateCommands();
  UpdateStatus();
}

// Edits the first selected row when the list has focus, or the current tree item when the tree has
// it; FTreeEditing marks that a tree edit is under way.
void TMainForm::Rename() {
  const QList<int> selected = SelectedRows();
  if (ListHasFocus() && !selected.isEmpty()) {
    QAbstractItemView* view = static_cast<QAbstractItemView*>(ListStack->currentWidget());
    const QModelIndex index = ListModel->index(selected.front(), 0);
    view->setCurrentIndex(index);
    view->edit(index);
  } else if (TreeHasFocus() && TreeView1->currentItem()) {
    FTreeEditing = true;
    TreeView1->editItem(TreeView1->currentItem(), 0);
  }
}

// Returns the text the row should show: the new name on success, or the old name when a sibling
// already has the typed name. Names are compared exactly after FixDeletedName, and the object
// itself is among the siblings, so entering its current name also brings up the box.
QString TMainForm::ListEdited(int row, const QString& text) {
  TQtListItem* item = RowItem(row);
  TFSObject* object = item ? item->Data() : nullptr;
  TCustomDirectory* parent = ParentOf(object);
  // An object without a parent is not renamed; the row keeps its caption, or the typed text when
  // there is no item.
  if (!parent) return item ? QString::fromStdString(item->Caption()) : text;
  const std::string s = text.toStdString();
  std::string oldName;
  if (auto* d = dynamic_cast<TCustomDirectory*>(object)) oldName = FixDeletedName(d->Name);
  if (auto* f = dynamic_cast<TCustomFile*>(object)) oldName = FixDeletedName(f->Name);
  if (parent->Items) {
    for (const auto& sibling : *parent->Items) {
      std::string name;
      if (auto* d = dynamic_cast<TCustomDirectory*>(sibling.get())) name = FixDeletedName(d->Name);
      else if (auto* f = dynamic_cast<TCustomFile*>(sibling.get())) name = FixDeletedName(f->Name);
      else continue;
      if (name == s) {
        Host().MessageBox(TMsgKind::Information, TMsgButtons::OK,
                          oldName + " cannot be renamed: an item with this name already exists. "
                                    "Please choose another name.",
                          ProgramName.toStdString());
        return QString::fromStdString(oldName);
      }
    }
  }
  if (auto* d = dynamic_cast<TCustomDirectory*>(object)) d->Rename(s);
  if (auto* f = dynamic_cast<TCustomFile*>(object)) f->Rename(s);
  return text;
}

// Works only from the list. The name, a file's size and the first cluster of a FAT file or folder
// are edited in place and the row is redrawn from the object; a cancelled dialog changes nothing.
void TMainForm::Properties() {
  if (!ListHasFocus()) return;
  const QList<int> selected = SelectedRows();
  if (selected.isEmpty()) return;
  TQtListItem* item = RowItem(selected.front());
  TFSObject* object = item ? item->Data() : nullptr;
  TItemPropertiesDialog& dlg = *ItemPropertiesDialog;
  if (auto* file = dynamic_cast<TFATFile*>(object)) {
    dlg.ItemName = FixDeletedName(file->Name);
    dlg.ItemSize = file->Size;
    dlg.ItemCluster = file->FirstCluster;
    if (!dlg.Execute()) return;
    file->Name = dlg.ItemName;
    file->Size = dlg.ItemSize;
    file->FirstCluster = dlg.ItemCluster;
    file->FillListItem(*item);
  } else if (auto* folder = dynamic_cast<TFATDirectory*>(object)) {
    dlg.ItemName = FixDeletedName(folder->Name);
    // Folders have no size: the dialog shows 0 and the size it returns is dropped.
    dlg.ItemSize = 0;
    dlg.ItemCluster = folder->FirstCluster;
    if (!dlg.Execute()) return;
    folder->Name = dlg.ItemName;
    folder->FirstCluster = dlg.ItemCluster;
    folder->FillListItem(*item);
  }
  UpdateStatus();
}

void TMainForm::ViewAs(bool hex) {
  auto* drive = dynamic_cast<TFATdrive*>(CurrentDrive);
  if (!drive) return;
  auto* file = dynamic_cast<TFATFile*>(SelectedObject());
  if (!file) return;
  // Under the deleted view FAT 0 is preselected, elsewhere the drive's own FATCopy; the choices
  // come from byte 16 of the boot record, the FAT count of a FAT boot sector.
  const int preselect = IsDeletedView(TreeView1->currentItem()) ? 0 : drive->FATCopy;
  FATSelectDialog->FillChoices(drive->BootRecord[16], preselect);
  if (!FATSelectDialog->Execute()) return;
  if (ShowViewer)
    ShowViewer(*drive, FixDeletedName(file->Name), FATSelectDialog->Choice, file->Size, file->FirstCluster, hex);
}

void TMainForm::Save() {
  const QList<int> selected = SelectedRows();
  if (selected.isEmpty()) return;
  TFSObject* object = SelectedObject();
  TCustomDrive* drive = nullptr;
  // The drive comes from the first selected object, and SaveItems then works from the list view.
  if (auto* d = dynamic_cast<TCustomDirectory*>(object)) drive = d->Drive;
  if (auto* f = dynamic_cast<TCustomFile*>(object)) drive = f->Drive;
  if (!drive) return;
  // Cleared so that the folder of an earlier save cannot pass for this one.
  LastSaveFolder.clear();
  // The save's own boxes are shown as they come; the summary at the end is
  // taken from its report.
  drive->SaveItems(*ListView1);
  if (LastSaveFolder.empty()) return;  // the destination dialog was cancelled
  const TOperationReport& report = LastSaveReport();
  TSaveSummary summary;
  summary.Folder = LastSaveFolder;
  summary.Saved = static_cast<long long>(report.FilesWritten);
  // Overwritten comes from the save module's own summary; the other counts come from the report.
  summary.Overwritten = static_cast<long long>(pelmore::LastSaveSummary().Overwritten);
  summary.Skipped = static_cast<long long>(report.Skipped);
  summary.Failed = static_cast<long long>(report.Count(TFailureKind::Write));
  summary.Damaged = static_cast<long long>(report.Count(TFailureKind::Read) + report.Count(TFailureKind::Corrupt));
  summary.Cancelled = report.Cancelled;
  QStringList details;
  for (const TFailure& failure : report.Failures)
    details << QString::fromStdString(DescribeFailure(failure));
  // When fewer failures are listed than were failed plus skipped, the rest go into one line: 12
  // with 10 listed adds "2 more not listed".
  if (report.Failures.size() < report.Failed + report.Skipped)
    details << QStringLiteral("%1 more not listed").arg(report.Failed + report.Skipped - report.Failures.size());
  summary.Details = details.join(QLatin1Char('\n'));
  LastSaveSummary = SaveSummaryText(summary);
  Panel[0]->setText(LastSaveSummary);
  ShowSaveSummary(summary, this);
}

// Sets whether the node shows an expander, collapses it and makes it current with signals blocked,
// then expands it with signals on so that the new sub-folders are listed.
void TMainForm::RefreshSpecial(TTreeNode* node, TCustomDirectory* folder) {
  QTreeWidgetItem* item = ItemOf(node);
  {
    const QSignalBlocker block(TreeView1);
    node->SetHasChildren(folder->HasSubdirectories());
    item->setExpanded(false);
    TreeView1->setCurrentItem(item);
  }
  TreeView1->setFocus();
  item->setExpanded(true);  // lists the new sub-folders through ExpandNode
  ListNode(item);  // at once: no key presses to wait for here
}

namespace {
// Removes a special node's children, and the list rows when they show what the
// search is about to free.
void DropChildren(TMainForm& form, TTreeNode* node) {
  QTreeWidgetItem* item = ItemOf(node);
  if (!item) return;
  // below is true when either the listed node or the tree's current item lies under the node,
  // since the rows or the selection would then point at children about to be deleted.
  bool below = false;
  for (QTreeWidgetItem* n = form.CurrentNode; n; n = n->parent())
    if (n == item) below = true;
  for (QTreeWidgetItem* n = form.TreeView1->currentItem(); n; n = n->parent())
    if (n == item) below = true;
  const QSignalBlocker block(form.TreeView1);
  if (below) {
    form.ListView1->ClearItems();
    form.CurrentNode = nullptr;
    form.TreeView1->setCurrentItem(item);
  }
  // takeChildren detaches the items and qDeleteAll frees them.
  qDeleteAll(item->takeChildren());
}
}  // namespace

void TMainForm::FindLostData() {
  if (!CurrentDrive || !LostNode) return;
  DropChildren(*this, LostNode);
  StatusDialog().Cancelled = false;  // a cancelled range dialog shows no progress dialog to reset it
  CurrentDrive->FindLostData(&StatusDialog());
  const bool cancelled = StatusDialog().Cancelled;
  // The Lost node is refreshed even after a cancel, showing what was found so far.
  RefreshSpecial(LostNode, CurrentDrive->LostDir);
  if (cancelled) {
    // What was found stays; the status says it is not the whole volume.
    const size_t found = CurrentDrive->LostDir->Items ? CurrentDrive->LostDir->Items->size() : 0;
    Panel[0]->setText(QStringLiteral("Lost-data search cancelled: %1 item(s) found before, kept in 'Lost'").arg(found));
  }
}

void TMainForm::Find() {
  if (!CurrentDrive || !SearchedNode) return;
  DropChildren(*this, SearchedNode);
  // When FindByName returns false, the Searched node is not refreshed and stays without children.
  if (!CurrentDrive->FindByName()) return;
  RefreshSpecial(SearchedNode, CurrentDrive->SearchedDir);
  if (FindDialog->Cancelled()) {
    const size_t found = CurrentDrive->SearchedDir->Items ? CurrentDrive->SearchedDir->Items->size() : 0;
    Panel[0]->setText(QStringLiteral("Search cancelled: %1 hit(s) found before, kept in 'Searched'").arg(found));
  }
}

void TMainForm::HeaderClick(int column) {
  // A second click on the same column reverses the order; a new column starts ascending.
  if (column == SortColumn)
    SortAscending = !SortAscending;
  else
    SortAscending = true;
  SortColumn = column;
  SortList();
}

void TMainForm::SortBy(int column) {
  SortColumn = column;
  SortList();
}

void TMainForm::SetSortAscending(bool ascending) {
  SortAscending = ascending;
  SortList();
}

void TMainForm::SortList() {
  ListDetails->header()->setSortIndicator(SortColumn, SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  // Fewer than two rows need no sorting, but the indicator is set all the same.
  if (ListModel->rowCount() < 2) return;
  // The rows are sorted as a permutation; the model moves them, and the
  // selection with them, in one step.
  // What the comparison asks of a row's object (its folder, whether it is a
  // folder) is looked up once per row, not at each of the n log n comparisons;
  // rows of FAT folders compare their texts in place, in their folder's order.
  struct TSortRow {
    TQtListItem* Item;
    TCustomDirectory* Parent;
    bool Fat;
    bool Folder;
  };
  std::vector<TSortRow> rows;
  rows.reserve(static_cast<size_t>(ListModel->rowCount()));
  for (TQtListItem* item : ListModel->Rows()) {
    TFSObject* object = item->Data();
    TCustomDirectory* parent = object ? ParentOf(object) : nullptr;
    rows.push_back({item, parent, dynamic_cast<TFATDirectory*>(parent) != nullptr,
                    dynamic_cast<TCustomDirectory*>(object) != nullptr});
  }
  const int column = SortColumn;
  const bool ascending = SortAscending;
  // stable_sort keeps rows that compare equal in their current order; a row without a parent, or a
  // comparison against a row without data, never sorts first.
  std::stable_sort(rows.begin(), rows.end(), [column, ascending](const TSortRow& a, const TSortRow& b) {
    if (!a.Parent || !b.Item->Data()) return false;
    int r = 0;
    // Rows of non-FAT folders compare through their parent's CompareItems; in FAT folders,
    // sub-folders come before files and then the column texts decide.
    if (!a.Fat)
      r = a.Parent->CompareItems(*a.Item, *b.Item, column);
    else if (a.Folder != b.Folder)
      r = a.Folder ? -1 : 1;
    else
      r = CompareColumnTexts(a.Item->Text(column), b.Item->Text(column), column);
    // Descending negates the result, so in FAT folders the sub-folders then come last.
    return (ascending ? r : -r) < 0;
  });
  std::vector<TQtListItem*> order;
  order.reserve(rows.size());
  for (const TSortRow& row : rows) order.push_back(row.Item);
  ListModel->Reorder(order);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The override request for select-all is ignored and kept from the tree, so the tree does not
  // claim the key for itself.
  if (watched == TreeView1 && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
    event->ignore();
    return true;
  }
  // Focusing the tree makes it the active pane and clears the list's selection.
  if (watched == TreeView1 && event->type() == QEvent::FocusIn) {
    SetFocusPane(1);
    ListDetails->selectionModel()->clearSelection();
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace pelmore::ui
