/*
 * Builds and runs the main window: a toolbar, a hidden menu bar whose actions carry the shortcuts,
 * a browser page with a folder tree and an entry list shown in two views, and a three-panel status
 * bar. The constructor builds the widgets first, then StartUp loads the options and creates the
 * device and drive lists, then the dialogs that need those lists are created. SetMode switches
 * between the empty start page and the browser and turns commands on or off. Almost every command
 * goes through Guard, which turns an exception into an error box.
 */
#include "ui/mainform.h"

#include <malloc.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaProperty>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QAbstractItemModel>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "fatfs/diskfs.h"
#include "foundation/debuglog.h"
#include "foundation/host.h"
#include "foundation/options.h"
#include "foundation/statusmodel.h"
#include "recovery/dirselmodel.h"
#include "recovery/findmodel.h"
#include "storage/device.h"
#include "storage/devicelist.h"
#include "storage/drivelist.h"
#include "storage/ldiskio.h"
#include "storage/pdiskio.h"
#include "foundation/helpfile.h"
#include "ui/aboutdlg.h"
#include "ui/contact.h"
#include "ui/debugwin.h"
#include "ui/dinfodlg.h"
#include "ui/dirseldlg.h"
#include "ui/drvdlg.h"
#include "ui/fatdlg.h"
#include "ui/finddlg.h"
#include "ui/glyphs.h"
#include "ui/modal.h"
#include "ui/optdlg.h"
#include "ui/propdlg.h"
#include "ui/rangedlg.h"
#include "ui/shelltypes.h"
#include "ui/skins.h"
#include "ui/statusdlg.h"
#include "ui/sysinfo.h"
#include "ui/welcodlg.h"

namespace pelmore::ui {

QString ProgramName = QStringLiteral("pelmore");

namespace {

// The entry list's views pass their events to the main window.
template <class Base>
class TEntryView : public Base {
 public:
  explicit TEntryView(TMainForm& form) : FForm(form) {}

 protected:
  // Keys are not intercepted while a row is being renamed, so Backspace and Enter still reach the
  // editor.
  void keyPressEvent(QKeyEvent* e) override {
    if (this->state() != QAbstractItemView::EditingState) {
      if (e->key() == Qt::Key_Backspace) {
        // Backspace goes to the parent folder; Enter acts like a double-click on the current row.
        FForm.Guard([this] { FForm.ParentFolder(); });
      } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        FForm.Guard([this] { FForm.ListDblClick(); });
      } else {
        Base::keyPressEvent(e);
      }
    } else {
      Base::keyPressEvent(e);
    }
    // The commands and the status are refreshed after every key, because keys can move the current
    // row or the selection.
    FForm.UpdateCommands();
    FForm.UpdateStatus();
  }
  void mousePressEvent(QMouseEvent* e) override {
    Base::mousePressEvent(e);
    // A click on empty space leaves no row to act on: the selection-bound
    // commands (and the context menu's) are then all off.
    if (!this->indexAt(e->position().toPoint()).isValid()) this->selectionModel()->clearSelection();
    FForm.UpdateCommands();
    FForm.UpdateStatus();
    // The menu pops up after the commands are updated, so its entries match the row under the
    // mouse.
    if (e->button() == Qt::RightButton) FForm.ContextMenu->popup(e->globalPosition().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Base::mouseReleaseEvent(e);
    FForm.ListClick();
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    Base::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) FForm.Guard([this] { FForm.ListDblClick(); });
  }
  bool event(QEvent* e) override {
    // The menu's Ctrl+A (select all with the status and commands) wins over
    // the view's own.
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->matches(QKeySequence::SelectAll)) {
      e->ignore();
      return true;
    }
    return Base::event(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    Base::focusInEvent(e);
    // Reports pane 2 as the focused pane to the main window.
    FForm.SetFocusPane(2);
  }

 private:
  TMainForm& FForm;
};

// In-place rename of a row: the main window decides which caption stays.
class TRenameDelegate : public QStyledItemDelegate {
 public:
  TRenameDelegate(TMainForm& form, QObject* parent) : QStyledItemDelegate(parent), FForm(form) {}
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // The edited text is read from the editor's user property, or from "text" when it has none.
    const QByteArray prop = editor->metaObject()->userProperty().name();
    const QString text = editor->property(prop.isEmpty() ? "text" : prop.constData()).toString();
    QString kept = text;
    // When ListEdited throws, Guard shows the error and the typed text is kept.
    FForm.Guard([&] { kept = FForm.ListEdited(index.row(), text); });
    model->setData(index, kept, Qt::EditRole);
  }

 private:
  TMainForm& FForm;
};

QToolButton* MakeToolButton(TToolGlyph glyph, const QString& caption, const QString& hint) {
  auto* b = new QToolButton;
  b->setIcon(ToolIcon(glyph, 32));
  b->setIconSize(QSize(32, 32));
  b->setText(caption);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setMinimumWidth(72);
  b->setFixedHeight(58);
  if (!hint.isEmpty()) {
    b->setToolTip(hint);
    b->setStatusTip(hint);
  }
  // Each button starts disabled; SetMode enables the ones the current mode allows.
  b->setEnabled(false);
  return b;
}

}  // namespace

TMainForm::TMainForm(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
  // The skin: the tens digit of the tick count.
  const uint32_t tick = Host().TickCount();
  // The skin is chosen before any widget is built, so every widget gets the style sheet from the
  // start.
  SkinName = SkinForTick(tick);
  qApp->setStyleSheet(SkinStyleSheet(SkinName));

  ProgramName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  // An empty executable name falls back to the built-in name.
  if (ProgramName.isEmpty()) ProgramName = QStringLiteral("pelmore");
  setWindowIcon(ToolIcon(TToolGlyph::Program, 48));
  setStatusTip(QStringLiteral("Press F1 for help"));

  // The widgets come before StartUp, because ApplyOptions and SetMode use the views, actions and
  // buttons. The dialogs come after it, because the drive dialog needs the device and drive lists
  // StartUp creates.
  CreateToolbar();
  CreateMenus();
  CreateBrowser();
  CreateStatusBar();

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Toolbar);
  layout->addWidget(PageControl, 1);
  layout->addWidget(StatusBar);
  setCentralWidget(central);

  resize(1144, 712);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->availableGeometry();
    move(r.x() + (r.width() - 1144) / 2, r.y() + (r.height() - 712) / 2);
  }

  InstallShellTypeNames();
  SetNameCompare(&QtCompareNames);
  StartUp(arguments);
  CreateDialogs();
  CreateViewers();

  MemoryTimer = new QTimer(this);
  MemoryTimer->setInterval(3000);
  connect(MemoryTimer, &QTimer::timeout, this, &TMainForm::MemoryTimerTick);
  MemoryTimer->start();
  // Called once right away, so the memory panel is filled before the first 3-second tick.
  MemoryTimerTick();
}

TMainForm::~TMainForm() {
  // The views point into the drives' folders: empty them before the lists go.
  if (ListView1) ListView1->Reset();
  {
    // Clearing the tree changes its current item: nothing may be listed now.
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
  }
  // The status form has no parent, so it is not freed with the window and must be deleted here.
  delete StatusForm;
  // The ports hold this window's dialogs or lambdas that capture this; they are cleared so that
  // nothing calls into the destroyed window.
  SetRangeDialogPort(nullptr);
  SetDirSelectPort({});
  SetFindDialogPort(nullptr);
  SetOptionsDialogPort({});
}

void TMainForm::StartUp(const QStringList& arguments) {
  // The title is set from the defaults first and again after loading, because the loaded options
  // can change the web host.
  setWindowTitle(ProgramName + QLatin1Char(' ') + QString::fromStdString(AppOptions().Vendor.WebHost));
  try {
    AppOptions().LoadFromRegistry();
    ApplyOptions();
    setWindowTitle(ProgramName + QLatin1Char(' ') + QString::fromStdString(AppOptions().Vendor.WebHost));
    DebugWindow = new TDebugWindow(AppDebugBox(), this);
    // A first argument of exactly "DEBUG" shows the debug box from the start.
    if (!arguments.isEmpty() && arguments.front() == QLatin1String("DEBUG")) AppDebugBox().SetVisible(true);
    LogMessage("application started", 1);
    DeviceList = std::make_unique<TDeviceList>();
    DriveList = std::make_unique<TDriveList>();
    ChangeTicket = 0;
    StatusLock = 0;
    Activated = false;
    NeedDeviceScan = true;
    // Mode 1 is the start page with no drive open.
    SetMode(1);
    ListIcons->setIconSize(QSize(16, 16));
  } catch (const std::exception& e) {
    // A failure here leaves the window up, with only the commands set so far.
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK,
                      std::string("An exception has occured while starting application:\n") + e.what(),
                      ProgramName.toStdString());
  }
}

void TMainForm::CreateDialogs() {
  DriveDlg = new TDriveDlg(*DeviceList, *DriveList, this);
  // A rescan frees the open volume: the views must not keep pointing into it,
  // also when the dialog is then cancelled.
  DriveDlg->BeforeRescan = [this] {
    ListView1->Reset();
    {
      const QSignalBlocker block(TreeView1);
      TreeView1->clear();
    }
    // Clearing the tree deleted the items these pointers referred to.
    RootNode = DeletedNode = LostNode = SearchedNode = nullptr;
    CurrentNode = nullptr;
    CurrentDrive = nullptr;
    CurrentDevice = nullptr;
    FolderTitle->clear();
    ContentTitle->clear();
    SetMode(1);
  };
  const TVendorInfo& v = AppOptions().Vendor;
  const QString chat = QStringLiteral("http://%1/msgrd?v=3&uin=%2&site=qq&menu=yes")
                           .arg(QString::fromStdString(v.ChatHost), QString::fromStdString(v.QQNumber));
  DriveDlg->SetContact(QString::fromStdString(v.WebHost), QString::fromStdString(v.QQNumber),
                       QString::fromStdString(v.ServicePhone), chat);
  AboutDialog = new TAboutDialog(this);
  DirSelectDialog = new TDirSelectDialog(this);
  DirSelectDialog->SetNotice(QString::fromStdString(v.WebHost), QString::fromStdString(v.QQNumber));
  // Parentless: the long operations disable the main window, and the Cancel
  // button must stay usable.
  StatusForm = new TStatusForm(StatusDialog(), nullptr);
  StatusForm->setAttribute(Qt::WA_DeleteOnClose, false);
  RangeForm = new TRangeForm(this);
  SetRangeDialogPort(RangeForm);
  DialogSystemInfo = new TDialogSystemInfo(this);
  OptionsDialog = new TOptionsDialog(this);
  SetOptionsDialogPort([this](TOptions& options) { return OptionsDialog->Execute(options); });
  SetDirSelectPort([this](pelmore::TDirSelectModel& model) {
    // The folder choice is copied back to the model only when the dialog is accepted. On cancel
    // the model is left as it was and false is returned.
    TDirSelectDialog& dlg = *DirSelectDialog;
    dlg.ComboBoxFAT->clear();
    for (const std::string& entry : model.ComboBoxFAT) dlg.ComboBoxFAT->addItem(QString::fromStdString(entry));
    dlg.ComboBoxFAT->setCurrentIndex(model.ItemIndex);
    if (!dlg.Execute()) return false;
    model.FATChoice = dlg.FATChoice;
    model.FolderPath = dlg.FolderPath;
    // The chosen folder is also remembered as the last save folder.
    LastSaveFolder = dlg.FolderPath;
    return true;
  });
  FindDialog = new TFindDialog(this);
  SetFindDialogPort(FindDialog);
  WelcomeDialog = new TWelcomeDialog(*this, this);
  DriveInfoDialog = new TDriveInfoDialog(this);
  FATSelectDialog = new TFATSelectDialog(this);
  ItemPropertiesDialog = new TItemPropertiesDialog(this);
  Form3 = new TForm3(this);
}

void TMainForm::CreateToolbar() {
  Toolbar = new QFrame;
  Toolbar->setObjectName(QStringLiteral("Toolbar"));
  Toolbar->setFrameShape(QFrame::Panel);
  Toolbar->setFrameShadow(QFrame::Raised);
  Toolbar->setFixedHeight(64);
  auto* row = new QHBoxLayout(Toolbar);
  row->setContentsMargins(4, 2, 8, 2);
  row->setSpacing(2);
  ButtonOpen = MakeToolButton(TToolGlyph::OpenDrive, QStringLiteral("打开磁盘"), {});
  ButtonSave = MakeToolButton(TToolGlyph::Save, QStringLiteral("恢复数据"), {});
  ButtonFind = MakeToolButton(TToolGlyph::Find, QStringLiteral("搜索数据"), {});
  ButtonFindLost = MakeToolButton(TToolGlyph::FindLost, QStringLiteral("深度恢复"), {});
  ButtonChat = MakeToolButton(TToolGlyph::Chat, QStringLiteral("直接qq对话"), QStringLiteral("qq"));
  ButtonContact = MakeToolButton(TToolGlyph::Contact, QStringLiteral("联系我们"), QStringLiteral("Help"));
  ButtonParent = MakeToolButton(TToolGlyph::Parent, QString(), QStringLiteral("Go to parent directory"));
  ButtonIconView = MakeToolButton(TToolGlyph::Program, QString(), QStringLiteral("Icon view"));
  ButtonSmallIconView = MakeToolButton(TToolGlyph::Program, QString(), QStringLiteral("Small icon view"));
  ButtonDetailsView = MakeToolButton(TToolGlyph::Program, QString(), QStringLiteral("Details view"));
  for (QToolButton* b : {ButtonOpen, ButtonSave, ButtonFind, ButtonFindLost, ButtonChat, ButtonContact})
    row->addWidget(b);
  for (QToolButton* b : {ButtonParent, ButtonIconView, ButtonSmallIconView, ButtonDetailsView}) {
    // These commands remain available through the menu actions and the view style calls.
    b->setVisible(false);  // never shown; their commands stay reachable
    row->addWidget(b);
  }
  row->addStretch(1);
  ButtonFeedback = new QPushButton(QStringLiteral("提交您的问题，工程师5分钟与您联系"));
  ButtonFeedback->setFixedWidth(281);
  row->addWidget(ButtonFeedback);

  // The tool buttons go through Guard, except chat and contact, which only open a link.
  connect(ButtonOpen, &QToolButton::clicked, this, [this] { Guard([this] { SelectDrive(); }); });
  connect(ButtonSave, &QToolButton::clicked, this, [this] { Guard([this] { Save(); }); });
  connect(ButtonFind, &QToolButton::clicked, this, [this] { Guard([this] { Find(); }); });
  connect(ButtonFindLost, &QToolButton::clicked, this, [this] { Guard([this] { FindLostData(); }); });
  connect(ButtonChat, &QToolButton::clicked, this, [this] { OpenChat(); });
  connect(ButtonContact, &QToolButton::clicked, this, [this] { OpenWebSite(); });
  connect(ButtonFeedback, &QPushButton::clicked, this, [this] { Guard([this] { Feedback(); }); });
  connect(ButtonParent, &QToolButton::clicked, this, [this] { Guard([this] { ParentFolder(); }); });
  connect(ButtonIconView, &QToolButton::clicked, this, [this] { SetViewStyle(0); });
  connect(ButtonSmallIconView, &QToolButton::clicked, this, [this] { SetViewStyle(1); });
  connect(ButtonDetailsView, &QToolButton::clicked, this, [this] { SetViewStyle(3); });
}

QAction* TMainForm::AddAction(QMenu* menu, const QString& text, const QString& hint,
                              const QKeySequence& key, std::function<void()> command) {
  // Each entry shows its hint on the status bar through the window's StatusTip handling.
  QAction* a = menu->addAction(text);
  a->setStatusTip(hint);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    // With window context, the shortcut works anywhere in the main window, including the entry
    // views.
    a->setShortcutContext(Qt::WindowShortcut);
  }
  // Added to the window too: the menu bar is hidden, the shortcuts must still work.
  addAction(a);
  // The command is copied into the connection and runs under Guard.
  connect(a, &QAction::triggered, this, [this, command] { Guard(command); });
  return a;
}

void TMainForm::CreateMenus() {
  QMenuBar* bar = menuBar();
  MenuObject = bar->addMenu(QStringLiteral("&Object"));
  MenuEdit = bar->addMenu(QStringLiteral("&Edit"));
  MenuView = bar->addMenu(QStringLiteral("&View"));
  MenuInfo = bar->addMenu(QStringLiteral("&Info"));
  MenuTools = bar->addMenu(QStringLiteral("&Tools"));
  MenuHelp = bar->addMenu(QStringLiteral("&Help"));
  for (QMenu* m : {MenuObject, MenuEdit, MenuView, MenuInfo, MenuTools, MenuHelp})
    m->menuAction()->setVisible(false);
  bar->setVisible(false);

  ActDrive = AddAction(MenuObject, QStringLiteral("&Drive..."), QStringLiteral("Select a logical drive to access"),
                       QKeySequence(Qt::CTRL | Qt::Key_O), [this] { SelectDrive(); });
  ActRename = AddAction(MenuObject, QStringLiteral("&Rename..."), QStringLiteral("Rename selected file or folder"),
                        QKeySequence(Qt::Key_F2), [this] { Rename(); });
  ActProperties = AddAction(MenuObject, QStringLiteral("&Properties..."),
                            QStringLiteral("Set properties of selected file or folder"), {}, [this] { Properties(); });
  MenuViewAs = MenuObject->addMenu(QStringLiteral("&View as..."));
  ActViewHex = AddAction(MenuViewAs, QStringLiteral("&hex dump..."), QStringLiteral("View file as hex dump"), {},
                         [this] { ViewAs(true); });
  ActViewText = AddAction(MenuViewAs, QStringLiteral("&text..."), QStringLiteral("View file as text"), {},
                          [this] { ViewAs(false); });
  ActSave = AddAction(MenuObject, QStringLiteral("&Save to..."), QStringLiteral("Save selected files and folders"),
                      QKeySequence(Qt::CTRL | Qt::Key_S), [this] { Save(); });
  ActFind = AddAction(MenuObject, QStringLiteral("&Find..."),
                      QStringLiteral("Search for specific files and directories in the deleted, lost and root folders"),
                      {}, [this] { Find(); });
  ActOptions = AddAction(MenuObject, QStringLiteral("&Options..."), QStringLiteral("Set program options"), {}, [this] { Options(); });
  MenuObject->addSeparator();
  ActExit = AddAction(MenuObject, QStringLiteral("E&xit"), QStringLiteral("Quit the application"), {},
                      [] { QCoreApplication::exit(0); });

  ActSelectAll = AddAction(MenuEdit, QStringLiteral("Select &all"), QStringLiteral("Select all items"),
                           QKeySequence(Qt::CTRL | Qt::Key_A), [this] { SelectAll(); });
  ActInvert = AddAction(MenuEdit, QStringLiteral("&Invert selection"), QStringLiteral("Invert the selected items"), {},
                        [this] { InvertSelection(); });

  ActToolbar = AddAction(MenuView, QStringLiteral("&Toolbar"), QStringLiteral("Toggle the display of the toolbar"), {},
                         [this] { Toolbar->setVisible(ActToolbar->isChecked()); });
  ActToolbar->setCheckable(true);
  ActToolbar->setChecked(true);
  ActStatusBar = AddAction(MenuView, QStringLiteral("Stat&us bar"), QStringLiteral("Toggle the display of the status bar"),
                           {}, [this] { StatusBar->setVisible(ActStatusBar->isChecked()); });
  ActStatusBar->setCheckable(true);
  ActStatusBar->setChecked(true);
  MenuView->addSeparator();
  ActLargeIcons = AddAction(MenuView, QStringLiteral("&Large Icons"), QStringLiteral("Display items as large icons"), {},
                            [this] { SetViewStyle(0); });
  ActSmallIcons = AddAction(MenuView, QStringLiteral("&Small Icons"), QStringLiteral("Display items as small icons"), {},
                            [this] { SetViewStyle(1); });
  ActList = AddAction(MenuView, QStringLiteral("L&ist"), QStringLiteral("Display items as list"), {},
                      [this] { SetViewStyle(2); });
  ActDetails = AddAction(MenuView, QStringLiteral("&Details"), QStringLiteral("Display items as detailed report"), {},
                         [this] { SetViewStyle(3); });
  // The exclusive group keeps exactly one view style checked.
  auto* styles = new QActionGroup(this);
  for (QAction* a : {ActLargeIcons, ActSmallIcons, ActList, ActDetails}) {
    a->setCheckable(true);
    styles->addAction(a);
  }
  ActDetails->setChecked(true);
  MenuView->addSeparator();
  MenuArrange = MenuView->addMenu(QStringLiteral("&Arrange items..."));
  // Sort columns: name 0, size 1, date 2, type 5.
  ActByName = AddAction(MenuArrange, QStringLiteral("by &name"), {}, {}, [this] { SortBy(0); });
  ActByDate = AddAction(MenuArrange, QStringLiteral("by &date"), {}, {}, [this] { SortBy(2); });
  ActBySize = AddAction(MenuArrange, QStringLiteral("by &size"), {}, {}, [this] { SortBy(1); });
  ActByType = AddAction(MenuArrange, QStringLiteral("by &type"), {}, {}, [this] { SortBy(5); });
  MenuArrange->addSeparator();
  ActDescending = AddAction(MenuArrange, QStringLiteral("&descending order"), {}, {}, [this] { SetSortAscending(false); });
  ActAscending = AddAction(MenuArrange, QStringLiteral("&ascending order"), {}, {}, [this] { SetSortAscending(true); });

  ActDriveInfo = AddAction(MenuInfo, QStringLiteral("&Drive info..."), QStringLiteral("Show physical drive information"),
                           {}, [this] {
                             // Does nothing when no drive is open.
                             if (CurrentDevice) DriveInfoDialog->Execute(*CurrentDevice);
                           });
  ActSystemInfo = AddAction(MenuInfo, QStringLiteral("&System info..."), QStringLiteral("Show system information"), {},
                            [this] { DialogSystemInfo->Execute(); });
  ActFindLost = AddAction(MenuTools, QStringLiteral("&Find lost data..."), QStringLiteral("Find lost data on selected drive"),
                          {}, [this] { FindLostData(); });
  ActHelpTopics = AddAction(MenuHelp, QStringLiteral("&Help topics"), QStringLiteral("List help topics"),
                            QKeySequence(Qt::Key_F1), [this] { HelpTopics(); });
  ActHomePage = AddAction(MenuHelp, QStringLiteral("&Tarnwick home page"), QStringLiteral("Go to tarnwick homepage"), {},
                          [this] { HomePage(); });
  ActAbout = AddAction(MenuHelp, QStringLiteral("&About..."), QStringLiteral("Display program version and copyright"), {},
                       [this] { AboutDialog->Execute(); });

  // The context entries are not added to the window, so they have no shortcuts; they take the menu
  // entries' hints.
  ContextMenu = new QMenu(this);
  CtxSave = ContextMenu->addAction(QStringLiteral("&Save  to..."));
  CtxProperties = ContextMenu->addAction(QStringLiteral("&Properties..."));
  CtxRename = ContextMenu->addAction(QStringLiteral("&Rename..."));
  CtxViewHex = ContextMenu->addAction(QStringLiteral("View as &hex dump..."));
  CtxViewText = ContextMenu->addAction(QStringLiteral("View as &text..."));
  CtxSave->setStatusTip(ActSave->statusTip());
  CtxProperties->setStatusTip(ActProperties->statusTip());
  CtxRename->setStatusTip(ActRename->statusTip());
  CtxViewHex->setStatusTip(ActViewHex->statusTip());
  CtxViewText->setStatusTip(ActViewText->statusTip());
  connect(CtxSave, &QAction::triggered, this, [this] { Guard([this] { Save(); }); });
  connect(CtxProperties, &QAction::triggered, this, [this] { Guard([this] { Properties(); }); });
  connect(CtxRename, &QAction::triggered, this, [this] { Guard([this] { Rename(); }); });
  connect(CtxViewHex, &QAction::triggered, this, [this] { Guard([this] { ViewAs(true); }); });
  connect(CtxViewText, &QAction::triggered, this, [this] { Guard([this] { ViewAs(false); }); });

  // SetMode disables every action in this list before enabling the ones its mode allows.
  FModeActions = {ActDrive, ActRename, ActProperties, MenuViewAs->menuAction(), ActViewHex, ActViewText,
                  ActSave, ActFind, ActOptions, ActExit, ActSelectAll, ActInvert, ActDriveInfo,
                  ActSystemInfo, ActFindLost, CtxSave, CtxProperties, CtxRename, CtxViewHex, CtxViewText};
}

void TMainForm::CreateBrowser() {
  PageControl = new QStackedWidget;
  DummyPage = new QWidget;
  BrowserPage = new QWidget;
  PageControl->addWidget(DummyPage);
  PageControl->addWidget(BrowserPage);

  Splitter = new QSplitter(Qt::Horizontal);
  Splitter->setHandleWidth(4);
  Splitter->setChildrenCollapsible(false);

  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  FolderTitle = new QLabel;
  FolderTitle->setObjectName(QStringLiteral("PaneTitle"));
  FolderTitle->setFrameShape(QFrame::Panel);
  FolderTitle->setFrameShadow(QFrame::Sunken);
  TreeView1 = new QTreeWidget;
  TreeView1->setHeaderHidden(true);
  TreeView1->setColumnCount(1);
  TreeView1->setIndentation(19);
  TreeView1->setIconSize(QSize(16, 16));
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setExpandsOnDoubleClick(true);
  // The tree's events also pass through this window's event filter.
  TreeView1->installEventFilter(this);
  leftLayout->addWidget(FolderTitle);
  leftLayout->addWidget(TreeView1, 1);

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  ContentTitle = new QLabel;
  ContentTitle->setObjectName(QStringLiteral("PaneTitle"));
  ContentTitle->setFrameShape(QFrame::Panel);
  ContentTitle->setFrameShadow(QFrame::Sunken);
  ContentTitle->setTextFormat(Qt::PlainText);
  ListModel = new TListModel(this);

  auto* details = new TEntryView<QTreeView>(*this);
  ListDetails = details;
  ListDetails->setModel(ListModel);
  ListDetails->setRootIsDecorated(false);
  ListDetails->setUniformRowHeights(true);
  ListDetails->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListDetails->setIconSize(QSize(16, 16));
  ListDetails->setAllColumnsShowFocus(true);
  ListDetails->header()->setSectionsClickable(true);
  ListDetails->header()->setStretchLastSection(false);
  ListDetails->header()->setSortIndicatorShown(true);
  ListDetails->header()->setSortIndicator(0, Qt::AscendingOrder);
  // Row renames in either view go through ListEdited, which decides the caption that stays.
  ListDetails->setItemDelegate(new TRenameDelegate(*this, ListDetails));

  auto* icons = new TEntryView<QListView>(*this);
  ListIcons = icons;
  ListIcons->setModel(ListModel);
  // Both views share one model and one selection model, so changing the view style keeps the
  // selection.
  ListIcons->setSelectionModel(ListDetails->selectionModel());
  ListIcons->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListIcons->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListIcons->setResizeMode(QListView::Adjust);
  ListIcons->setUniformItemSizes(false);
  ListIcons->setItemDelegate(new TRenameDelegate(*this, ListIcons));

  ListStack = new QStackedWidget;
  ListStack->addWidget(ListDetails);
  ListStack->addWidget(ListIcons);
  rightLayout->addWidget(ContentTitle);
  rightLayout->addWidget(ListStack, 1);

  Splitter->addWidget(left);
  Splitter->addWidget(right);
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({180, 960});
  auto* pageLayout = new QVBoxLayout(BrowserPage);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addWidget(Splitter);

  // The adapters connect the shared model and the tree to the browsing code.
  ListView1 = std::make_unique<TQtListView>(ListModel, ListDetails->selectionModel(), ListDetails, this);
  TreeAdapter = std::make_unique<TQtTreeView>(TreeView1, this);

  connect(TreeView1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { Guard([this, current] { TreeChange(current); }); });
  connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // Clicking the tree's current item does not emit currentItemChanged. This lists it anyway when
    // it is not the node already shown.
    if (item && item == TreeView1->currentItem() && item != CurrentNode)
      Guard([this, item] { TreeChange(item); });
  });
  connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { ExpandGuarded(item); });
  connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { TreeCollapsed(item); });
  connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    // Renames are handled only while FTreeEditing is set. The flag is cleared before renaming, so
    // item changes made during the rename do not start another one.
    if (!FTreeEditing) return;
    FTreeEditing = false;
    TQtTreeNode* node = NodeOf(item);
    if (auto* folder = node ? dynamic_cast<TCustomDirectory*>(node->Data()) : nullptr)
      Guard([&] { folder->Rename(item->text(0).toStdString()); });
  });
  // An edit ended with Escape must not leave a rename pending for the next
  // change of the node (a new image, say).
  connect(TreeView1->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { FTreeEditing = false; });
  connect(ListDetails->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { Guard([this, column] { HeaderClick(column); }); });
}

namespace {
// The bottom status bar. Its panels are placed by hand, not by a layout: panel
// 0 follows the window's width, and as a layout member its width would become
// part of the window's minimum width, so that the window could hardly shrink.
class TStatusPanels : public QWidget {
 public:
  // The width hint is 0, so the bar adds nothing to the window's width.
  QSize sizeHint() const override { return {0, minimumSizeHint().height()}; }
  QSize minimumSizeHint() const override {
    int h = 0;
    for (QObject* o : children())
      if (auto* w = qobject_cast<QWidget*>(o)) h = std::max(h, w->sizeHint().height());
    // The tallest panel plus the 1-pixel top offset that Arrange uses.
    return {0, h + 1};
  }
  // Children are placed left to right in creation order, each keeping its own width, with 2-pixel
  // gaps. Panel 0's width therefore moves panels 1 and 2.
  void Arrange() {
    int x = 0;
    for (QObject* o : children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w) continue;
      w->setGeometry(x, 1, w->width(), height() - 1);
      x += w->width() + 2;
    }
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    Arrange();
  }
};
}  // namespace

void TMainForm::CreateStatusBar() {
  auto* bar = new TStatusPanels;
  StatusBar = bar;
  // Panel 0 holds the hints, panel 2 the memory usage.
  const int widths[3] = {300, 150, 150};
  for (int i = 0; i < 3; ++i) {
    Panel[i] = new QLabel(bar);
    Panel[i]->setObjectName(QStringLiteral("StatusPanel"));
    Panel[i]->setFrameShape(QFrame::Panel);
    Panel[i]->setFrameShadow(QFrame::Sunken);
    Panel[i]->setTextFormat(Qt::PlainText);
    Panel[i]->resize(widths[i], Panel[i]->sizeHint().height());
  }
  // The height is fixed once; the width follows the window.
  StatusBar->setFixedHeight(StatusBar->minimumSizeHint().height());
}

void TMainForm::ResizePanels() {
  // The outer width less 400, as the layout asks; it never feeds back into the
  // window's minimum width (the panels are not in a layout).
  Panel[0]->resize(std::max(0, frameGeometry().width() - 400), Panel[0]->height());
  static_cast<TStatusPanels*>(StatusBar)->Arrange();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ResizePanels();
}

bool TMainForm::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::StatusTip:
      // Status tips are consumed here and shown in panel 0 rather than passed to QMainWindow.
      ShowLongHint(static_cast<QStatusTipEvent*>(event)->tip());
      return true;
    case QEvent::Show:
      // Without a window manager nothing activates a new window, and the
      // welcome dialog waits for the first activation.
      if (!Activated) QTimer::singleShot(0, this, [this] { activateWindow(); });
      break;
    case QEvent::WindowActivate:
      // Activated makes sure the welcome dialog opens only on the first activation.
      if (!Activated) {
        Activated = true;
        // Once the activation is over, so that the dialog opens over a shown window.
        QTimer::singleShot(0, this, [this] {
          WelcomeDialog->Execute();
          activateWindow();
        });
      }
      break;
    default:
      break;
  }
  return QMainWindow::event(event);
}

void TMainForm::ShowLongHint(const QString& hint) {
  const int bar = hint.indexOf(QLatin1Char('|'));
  // Only the part after the first '|' is shown: "Open|Open a drive" becomes "Open a drive". A hint
  // without '|' is shown whole.
  Panel[0]->setText(bar >= 0 ? hint.mid(bar + 1) : hint);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  LogMessage("application closed", 1);
  // Closing is always accepted; the only action taken is a log entry.
  event->accept();
}

void TMainForm::MemoryTimerTick() {
  const struct mallinfo2 info = mallinfo2();
  // Heap bytes in use, plus bytes in memory-mapped allocations, as reported by glibc.
  const unsigned long long used = info.uordblks + info.hblkhd;
  Panel[2]->setText(QStringLiteral("Memory usage: %1 Bytes").arg(used));
  // Wider than its first 150 pixels when the number needs it.
  Panel[2]->resize(std::max(150, Panel[2]->fontMetrics().horizontalAdvance(Panel[2]->text()) + 16),
                   Panel[2]->height());
  static_cast<TStatusPanels*>(StatusBar)->Arrange();
}

void TMainForm::ApplyOptions() {
  const TFontRecord& r = AppOptions().FileListFont;
  QFont font(QString::fromStdString(r.Name));
  // A negative height is a pixel size, so -12 gives 12 px; otherwise a positive Size is taken in
  // points. With neither, the font keeps its default size.
  if (r.Height < 0)
    font.setPixelSize(-r.Height);
  else if (r.Size > 0)
    font.setPointSize(r.Size);
  TreeView1->setFont(font);
  ListDetails->setFont(font);
  ListIcons->setFont(font);
  // 0x00BBGGRR, or a system colour (top byte 0xFF): only plain colours are applied.
  const uint32_t c = static_cast<uint32_t>(r.Color);
  QPalette pal = ListDetails->palette();
  // Example: 0x000000FF gives pure red. When the top byte is non-zero, the text colour is left
  // unchanged.
  if ((c >> 24) == 0) pal.setColor(QPalette::Text, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  // All three views get the details view's palette.
  for (QWidget* w : {static_cast<QWidget*>(TreeView1), static_cast<QWidget*>(ListDetails),
                     static_cast<QWidget*>(ListIcons)})
    w->setPalette(pal);
  Int25Enabled = AppOptions().UseINT25;
  Int13Enabled = AppOptions().UseINT13;
  Int13ExtEnabled = AppOptions().UseINT13EXT;
  CacheEnabled = AppOptions().EnableCache;
  // EnableWinErrorMsg has no equivalent here: Linux shows no system boxes for a
  // drive that is not ready, every failed read already comes back as an error.
  // The switch is kept and stored for the settings file's sake.
}

void TMainForm::SetMode(int mode) {
  Mode = mode;
  // Everything is disabled first, so a command enabled in one mode never carries over into the
  // next.
  for (QAction* a : FModeActions) a->setEnabled(false);
  for (QAction* a : {ActExit, ActDrive, MenuViewAs->menuAction()}) a->setEnabled(true);
  ActOptions->setEnabled(true);
  ActSystemInfo->setEnabled(true);
  for (QToolButton* b : {ButtonOpen, ButtonContact, ButtonChat, ButtonIconView, ButtonSmallIconView,
                         ButtonDetailsView})
    b->setEnabled(true);
  if (mode == 1) {
    PageControl->setCurrentWidget(DummyPage);
  } else {
    PageControl->setCurrentWidget(BrowserPage);
    // Only with a drive open: the browser page and the selection, search and drive info commands.
    for (QAction* a : {ActSelectAll, ActInvert, ActFindLost, ActDriveInfo, ActFind}) a->setEnabled(true);
    ButtonFind->setEnabled(true);
    ButtonFindLost->setEnabled(true);
  }
}

void TMainForm::SelectDrive() {
  if (NeedDeviceScan) {
    // The flag is cleared before scanning, so a failed scan is not repeated on the next call.
    NeedDeviceScan = false;
    if (!ScanMachine(*DeviceList, *DriveList)) return;
  }
  if (!DriveDlg->Execute()) return;
  // An entry that is not a drive leaves the current state unchanged.
  auto* drive = dynamic_cast<TCustomDrive*>(DriveList->Items(DriveDlg->SelectedIndex));
  if (!drive) return;
  CurrentDrive = drive;
  CurrentDevice = drive->Device;
  if (auto* fat = dynamic_cast<TFATdrive*>(drive)) {
    // The FAT copy and the bad-cluster choice from the dialog apply only to FAT drives.
    fat->FATCopy = DriveDlg->FATChoice;
    fat->SkipBadClusters = DriveDlg->SkipBadChoice ? 1 : 0;
  }
  FolderTitle->setText(QStringLiteral("Folders"));
  LogMessage("drive selected: " + drive->Name, 1);
  // The mode is set before the tree is rebuilt, so the browser page is showing when it fills.
  SetMode(2);
  ResetTree();
}

void TMainForm::Guard(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    // Every exception ends in an error box and nothing is rethrown, so a failed command never
    // reaches the Qt event loop.
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, e.what(), ProgramName.toStdString());
  } catch (...) {
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, "Unknown error", ProgramName.toStdString());
  }
}

void TMainForm::OpenChat() {
  const TVendorInfo& v = AppOptions().Vendor;
  QDesktopServices::openUrl(QUrl(QStringLiteral("http://%1/msgrd?v=3&uin=%2&site=qq&menu=yes")
                                     .arg(QString::fromStdString(v.ChatHost), QString::fromStdString(v.QQNumber))));
}

void TMainForm::OpenWebSite() {
  QDesktopServices::openUrl(QUrl(QStringLiteral("http://%1/").arg(QString::fromStdString(AppOptions().Vendor.WebHost))));
}

void TMainForm::HelpTopics() {
  // Our own help pages beside the program (installed or in the build tree).
  const std::string index = FindHelpIndex(ExecutableDir());
  if (index.empty()) {
    std::string places;
    // Each path is placed after a carriage return, which the host's message box turns into a new
    // line.
    for (const std::string& p : HelpIndexCandidates(ExecutableDir())) places += "\r" + p;
    Host().MessageBox(TMsgKind::Error, TMsgButtons::OK, "The help pages were not found. Looked for:" + places,
                      ProgramName.toStdString());
    return;
  }
  OpenLink(QUrl::fromLocalFile(QString::fromStdString(index)));
}

void TMainForm::Options() {
  // Nothing changes when the options dialog is cancelled.
  if (!AppOptions().Execute()) return;
  ApplyOptions();
  if (ActPicturePreview && ActPicturePreview->isChecked() != AppOptions().PicturePreview) {
    // The menu entry follows; its own handler would store the settings unasked.
    const QSignalBlocker block(ActPicturePreview);
    ActPicturePreview->setChecked(AppOptions().PicturePreview);
    SetPreviewShown(AppOptions().PicturePreview);
  }
  // The list is redrawn, so the new font and colour show at once.
  RefreshList();
}

void TMainForm::Feedback() {
  QMessageBox box(QMessageBox::NoIcon, ProgramName,
                  QStringLiteral("即将为您接通人工服务，请如实填写资料，工程师将主动与您联系。"), QMessageBox::Ok, this);
  // The notice box comes first, then the form, each run modally.
  RunModal(box);
  RunModal(*Form3);
}

void TMainForm::HomePage() {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(AppOptions().Vendor.ProductPage1)));
}

void TMainForm::SetViewStyle(int style) {
  switch (style) {
    // Style 0 is large icons, 1 small icons, 2 a wrapping list; any other value shows the details
    // view. The toolbar buttons use 0, 1 and 3.
    case 0:
      ListIcons->setViewMode(QListView::IconMode);
      ListIcons->setIconSize(QSize(32, 32));
      ListIcons->setGridSize(QSize(96, 64));
      ListIcons->setWordWrap(true);
      ListStack->setCurrentWidget(ListIcons);
      ActLargeIcons->setChecked(true);
      break;
    case 1:
      ListIcons->setViewMode(QListView::IconMode);
      ListIcons->setIconSize(QSize(16, 16));
      ListIcons->setGridSize(QSize(150, 22));
      ListIcons->setWordWrap(false);
      ListStack->setCurrentWidget(ListIcons);
      ActSmallIcons->setChecked(true);
      break;
    case 2:
      ListIcons->setViewMode(QListView::ListMode);
      ListIcons->setFlow(QListView::TopToBottom);
      ListIcons->setWrapping(true);
      ListIcons->setIconSize(QSize(16, 16));
      // An empty grid size lets the list size each item itself.
      ListIcons->setGridSize(QSize());
      ListStack->setCurrentWidget(ListIcons);
      ActList->setChecked(true);
      break;
    default:
      ListStack->setCurrentWidget(ListDetails);
      ActDetails->setChecked(true);
      break;
  }
}

}  // namespace pelmore::ui
