// The main window: toolbar, hidden menu, folder tree and entry list, status
// bar; program start-up, drive selection and every browsing command.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/qtviews.h"

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelmore {
class TCustomDrive;
class TCustomDirectory;
class TDevice;
class TDeviceList;
class TDriveList;
class TFSObject;
}  // namespace pelmore

namespace pelmore::ui {

class TDebugWindow;
class TDirSelectDialog;
class TDriveDlg;
class TDriveInfoDialog;
class TFATSelectDialog;
class TFindDialog;
class TItemPropertiesDialog;
class TPicturePreview;
class TRangeForm;
class TStatusForm;
class TAboutDialog;
class TDialogSystemInfo;
class TForm3;
class TOptionsDialog;
class TWelcomeDialog;
class TViewerDialog;

// The program file's name without folder and extension.
extern QString ProgramName;

class TMainForm : public QMainWindow, public TTreeOwner, public TListOwner {
  Q_OBJECT
 public:
  // `arguments` are the command-line parameters after the program name.
  explicit TMainForm(const QStringList& arguments, QWidget* parent = nullptr);
  ~TMainForm() override;

  // State.
  std::unique_ptr<TDeviceList> DeviceList;
  std::unique_ptr<TDriveList> DriveList;
  TCustomDrive* CurrentDrive = nullptr;
  TDevice* CurrentDevice = nullptr;
  int Mode = 0;
  bool NeedDeviceScan = true;
  bool Activated = false;
  QString SkinName;

  // Browsing state.
  TTreeNode* RootNode = nullptr;
  TTreeNode* DeletedNode = nullptr;
  TTreeNode* LostNode = nullptr;
  TTreeNode* SearchedNode = nullptr;
  QTreeWidgetItem* CurrentNode = nullptr;
  int SortColumn = 0;
  bool SortAscending = true;
  int ChangeTicket = 0;
  int StatusLock = 0;
  int FillCount = 0;  // folder listings into the entry list so far
  std::string LastSaveFolder;  // the destination of the last save, empty when it was cancelled
  QString LastSaveSummary;     // what the last save did, as shown

  // Main window commands.
  void SelectDrive();
  void SetMode(int mode);
  void ApplyOptions();
  void ShowLongHint(const QString& hint);

  // Browsing.
  void ResetTree();
  void UpdateStatus();
  void UpdateCommands();
  void RefreshList();
  void SelectChildNode(TCustomDirectory* folder);
  void TreeChange(QTreeWidgetItem* node);
  void ListNode(QTreeWidgetItem* node);  // TreeChange without the wait for further changes
  void TreeExpanded(QTreeWidgetItem* node);
  void TreeCollapsed(QTreeWidgetItem* node);
  bool IsDeletedView(QTreeWidgetItem* node) const;
  void ListClick();
  void ListDblClick();
  void ParentFolder();
  void SelectAll();
  void InvertSelection();
  void Rename();
  // The end of in-place editing of a row: returns the caption to keep.
  QString ListEdited(int row, const QString& text);
  void Properties();
  void ViewAs(bool hex);
  void Save();
  void Find();
  void FindLostData();
  void HeaderClick(int column);
  void SortBy(int column);
  void SetSortAscending(bool ascending);
  void SetViewStyle(int style);  // 0 large icons, 1 small icons, 2 list, 3 details

  // TTreeOwner, TListOwner.
  void SetSpecialNodes(TTreeNode* root, TTreeNode* deleted, TTreeNode* lost,
                       TTreeNode* searched) override;
  void LockStatus() override { ++StatusLock; }
  void UnlockStatus() override {
    if (StatusLock > 0) --StatusLock;
  }
  void SortList() override;

  // Runs a command; an error escaping it is shown in a box and the program goes on.
  void Guard(const std::function<void()>& command);

  // The viewer of a file; none until the viewer dialog exists.
  std::function<void(TCustomDrive&, const std::string& name, uint8_t fatChoice, uint32_t size,
                     uint32_t firstCluster, bool hex)>
      ShowViewer;

  // Widgets.
  QFrame* Toolbar;
  QToolButton* ButtonOpen;
  QToolButton* ButtonSave;
  QToolButton* ButtonFind;
  QToolButton* ButtonFindLost;
  QToolButton* ButtonChat;
  QToolButton* ButtonContact;
  QPushButton* ButtonFeedback;
  QToolButton* ButtonParent;
  QToolButton* ButtonIconView;
  QToolButton* ButtonSmallIconView;
  QToolButton* ButtonDetailsView;
  QStackedWidget* PageControl;
  QWidget* DummyPage;
  QWidget* BrowserPage;
  QSplitter* Splitter;
  QLabel* FolderTitle;
  QTreeWidget* TreeView1;
  QLabel* ContentTitle;
  QStackedWidget* ListStack;
  QTreeView* ListDetails;
  QListView* ListIcons;
  TListModel* ListModel;
  std::unique_ptr<TQtListView> ListView1;
  std::unique_ptr<TQtTreeView> TreeAdapter;
  QWidget* StatusBar;
  QLabel* Panel[3];
  QMenu* ContextMenu;
  QTimer* MemoryTimer;

  // Menu entries.
  QMenu* MenuObject;
  QMenu* MenuEdit;
  QMenu* MenuView;
  QMenu* MenuInfo;
  QMenu* MenuTools;
  QMenu* MenuHelp;
  QMenu* MenuViewAs;
  QMenu* MenuArrange;
  QAction *ActDrive, *ActRename, *ActProperties, *ActViewHex, *ActViewText, *ActSave, *ActFind,
      *ActOptions, *ActExit;
  QAction *ActSelectAll, *ActInvert;
  QAction *ActToolbar, *ActStatusBar, *ActLargeIcons, *ActSmallIcons, *ActList, *ActDetails;
  QAction *ActByName, *ActByDate, *ActBySize, *ActByType, *ActDescending, *ActAscending;
  QAction *ActDriveInfo, *ActSystemInfo, *ActFindLost, *ActHelpTopics, *ActHomePage, *ActAbout;
  QAction *CtxSave, *CtxProperties, *CtxRename, *CtxViewHex, *CtxViewText;

  // Dialogs, created once and reused.
  TDriveDlg* DriveDlg;
  TDirSelectDialog* DirSelectDialog;
  TStatusForm* StatusForm;
  TRangeForm* RangeForm;
  TFindDialog* FindDialog;
  TDriveInfoDialog* DriveInfoDialog;
  TFATSelectDialog* FATSelectDialog;
  TItemPropertiesDialog* ItemPropertiesDialog;
  TDebugWindow* DebugWindow = nullptr;
  TAboutDialog* AboutDialog;
  TDialogSystemInfo* DialogSystemInfo;
  TOptionsDialog* OptionsDialog;
  TWelcomeDialog* WelcomeDialog;
  TForm3* Form3;  // the contact form

  // File viewer and picture preview (mainviewers.cpp).
  TViewerDialog* ViewerDialog = nullptr;
  TPicturePreview* PicturePreview = nullptr;
  QAction* ActPicturePreview = nullptr;
  QTimer* PreviewTimer = nullptr;
  void CreateViewers();
  void UpdatePreview();
  void SetPreviewShown(bool shown);

  // The row handle at a model row, and the object a handle carries.
  TQtListItem* RowItem(int row) const;
  QList<int> SelectedRows() const;
  bool ListHasFocus() const { return FFocusPane == 2; }
  bool TreeHasFocus() const { return FFocusPane == 1; }
  void SetFocusPane(int pane) { FFocusPane = pane; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateToolbar();
  void CreateMenus();
  void CreateBrowser();
  void CreateStatusBar();
  void CreateDialogs();
  void StartUp(const QStringList& arguments);
  void MemoryTimerTick();
  void OpenChat();
  void OpenWebSite();
  void HelpTopics();
  void Options();
  void Feedback();
  void HomePage();
  void ResizePanels();
  QAction* AddAction(QMenu* menu, const QString& text, const QString& hint,
                     const QKeySequence& key, std::function<void()> command);
  void RefreshSpecial(TTreeNode* node, TCustomDirectory* folder);
  void ExpandGuarded(QTreeWidgetItem* node);
  TFSObject* SelectedObject() const;  // the object of the first selected row

  QList<QAction*> FModeActions;  // disabled by SetMode
  int FFocusPane = 0;            // 1 tree, 2 entry list
  bool FTreeEditing = false;
};

}  // namespace pelmore::ui
