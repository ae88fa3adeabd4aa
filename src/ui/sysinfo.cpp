/*
 * Collects facts about the running system from Linux sources and shows them in a four-tab dialog.
 * The sources are sysconf, /proc/cpuinfo, screen data, sysinfo, uname, os-release, the mounts
 * table with statvfs and /sys/class/block, and the process environment. The free functions format
 * numbers and turn the mounts table into TMountRow values, and they can be called on their own.
 * The constructor lays out the tabs and calls FormCreate once, which fills the Hardware, Software,
 * Drives and Environment lists in that order. It then widens any column whose text would not fit.
 * Execute runs the dialog modally, and because reject calls accept, Escape also counts as
 * accepted.
 */
#include "ui/sysinfo.h"

#include <mntent.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextStream>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/helpers.h"
#include "ui/glyphs.h"
#include "ui/modal.h"

// The POSIX environment block: NAME=VALUE strings ending in a null pointer, read by the
// Environment page.
extern char** environ;

namespace pelmore::ui {

namespace {

// Each column is a caption and a starting width in pixels; the last section does not stretch, so
// these widths hold until FormCreate widens them.
QTreeWidget* MakeList(const QList<QPair<QString, int>>& columns) {
  auto* list = new QTreeWidget;
  list->setRootIsDecorated(false);
  list->setColumnCount(columns.size());
  QStringList labels;
  for (const auto& c : columns) labels << c.first;
  list->setHeaderLabels(labels);
  for (int i = 0; i < columns.size(); ++i) list->header()->resizeSection(i, columns[i].second);
  list->header()->setStretchLastSection(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// The caption fills column 0 and the values fill columns 1 onward, in order.
void AddRow(QTreeWidget* list, const QString& caption, const QStringList& values) {
  auto* item = new QTreeWidgetItem(list);
  item->setText(0, caption);
  for (int i = 0; i < values.size(); ++i) item->setText(i + 1, values[i]);
}

// The value of a "key : value" line of /proc/cpuinfo, first processor.
QString CpuInfoField(const QString& path, const QString& key) {
  // An unreadable file or a key that is never found gives an empty string.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextStream in(&f);
  // Returns at the first matching line, which belongs to the first processor block. Keys are
  // compared after trimming, because cpuinfo pads them with tabs before the colon, and a line
  // starting with a colon is skipped.
  while (!in.atEnd()) {
    const QString line = in.readLine();
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon > 0 && line.left(colon).trimmed() == key) return line.mid(colon + 1).trimmed();
  }
  return {};
}

QString OsReleaseName() {
  // Tries /etc first; a file that is missing or has no PRETTY_NAME line falls through to the next
  // path.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    QTextStream in(&f);
    while (!in.atEnd()) {
      const QString line = in.readLine();
      if (line.startsWith(QLatin1String("PRETTY_NAME="))) {
        // Skips the 12 characters of "PRETTY_NAME=". A value opening with a quote loses its first
        // and last characters, so "Example OS" becomes Example OS.
        QString v = line.mid(12).trimmed();
        if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))) v = v.mid(1, v.size() - 2);
        return v;
      }
    }
  }
  return {};
}

bool IsNetworkFs(const QString& type) {
  // Built once, and matched exactly, so FUSE types count only under their full names such as
  // fuse.sshfs.
  static const QStringList net = {QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                  QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("9p"),
                                  QStringLiteral("ncpfs"), QStringLiteral("afs"), QStringLiteral("ceph"),
                                  QStringLiteral("glusterfs"), QStringLiteral("fuse.sshfs"),
                                  QStringLiteral("davfs"), QStringLiteral("fuse.davfs")};
  return net.contains(type);
}

bool IsCdromFs(const QString& type) {
  return type == QLatin1String("iso9660") || type == QLatin1String("udf");
}

// The removable flag of the whole disk a block device belongs to.
bool IsRemovableDevice(const QString& device) {
  if (!device.startsWith(QLatin1String("/dev/"))) return false;
  const QString canonical = QFileInfo(device).canonicalFilePath();
  const QString name = QFileInfo(canonical.isEmpty() ? device : canonical).fileName();
  if (name.isEmpty()) return false;
  // /sys/class/block/<name> points into the disk's folder; a partition's parent
  // folder is the disk.
  QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
  // Non-/dev sources fail earlier. Symlinks such as by-uuid names are resolved first, so the
  // kernel's own device name is looked up here.
  if (sys.isEmpty()) return false;
  // A partition's sysfs folder holds a "partition" file; its parent folder is the whole disk, e.g.
  // …/sda/sda1 gives …/sda, whose "removable" reads 1 for removable media.
  if (QFileInfo::exists(sys + QStringLiteral("/partition"))) sys = QFileInfo(sys).path();
  QFile f(sys + QStringLiteral("/removable"));
  return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

}  // namespace

QString DisplayResolutionText(int width, int height, int bits) {
  // Bits 0 to 63 are shifted exactly, e.g. 24 gives 16777216; other values go through pow so that
  // no shift exceeds the width of the integer.
  const QString colors = bits >= 0 && bits < 64 ? QString::number(uint64_t{1} << bits)
                                                : QString::number(std::pow(2.0, bits), 'f', 0);
  return QStringLiteral("%1x%2, %3-bits(%4 colors)").arg(width).arg(height).arg(bits).arg(colors);
}

QString DriveSizeText(uint64_t bytesPerBlock, uint64_t blocks, const QLocale& locale) {
  // Dividing before multiplying keeps the values small. For example, 4096-byte blocks × 262144
  // blocks is 1024 MB, which is not below 1024, so the result is "1.00 GB".
  const double mb = static_cast<double>(bytesPerBlock) / 1024.0 * static_cast<double>(blocks) / 1024.0;
  QLocale l = locale;
  // Group separators are forced on even if the given locale omits them, so an English locale shows
  // "1,023.50 MB".
  l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
  if (mb < 1024.0) return l.toString(mb, 'f', 2) + QStringLiteral(" MB");
  return l.toString(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

uint64_t ReadCpuFrequency(const QString& cpuinfoPath) {
  bool ok = false;
  const double mhz = CpuInfoField(cpuinfoPath, QStringLiteral("cpu MHz")).toDouble(&ok);
  // !(mhz > 0) also rejects NaN, and readings above 1e7 MHz count as none. A reading of 2400.000
  // gives 2400000000 Hz.
  if (!ok || !(mhz > 0) || mhz > 1e7) return 0;
  return static_cast<uint64_t>(std::llround(mhz * 1e6));
}

QList<TMountRow> ReadMounts(const QString& mountsPath, const QLocale& locale) {
  QList<TMountRow> rows;
  // getmntent_r stores one entry's strings in the 4096-byte buffer, and the entry points into it.
  // That is why each field is copied into a QString before the next read.
  FILE* f = setmntent(QFile::encodeName(mountsPath).constData(), "r");
  if (!f) return rows;
  mntent entry;
  char buffer[4096];
  while (getmntent_r(f, &entry, buffer, sizeof buffer)) {
    TMountRow row;
    const QString dir = QString::fromLocal8Bit(entry.mnt_dir);
    const QString device = QString::fromLocal8Bit(entry.mnt_fsname);
    row.FileSystem = QString::fromLocal8Bit(entry.mnt_type);
    const bool network = IsNetworkFs(row.FileSystem);
    const bool cdrom = IsCdromFs(row.FileSystem);
    const bool removable = !network && !cdrom && IsRemovableDevice(device);
    struct statvfs st {};
    // A mount point that cannot be queried leaves stated false. For local file systems this drops
    // the row; for network and CD file systems it only leaves sizes blank.
    const bool stated = statvfs(entry.mnt_dir, &st) == 0;
    // Kernel interfaces (proc, sysfs, cgroups ...) have no blocks: not drives.
    if (!network && !cdrom && (!stated || st.f_blocks == 0)) continue;
    // A network drive shows no volume name, as a drive letter of a share does.
    row.Caption = network ? dir + QLatin1Char(' ') : dir + QLatin1Char(' ') + device;
    // Network takes precedence over CD-ROM, which takes precedence over removable. Anything else
    // is a fixed drive, matching the image numbers in TMountRow.
    row.Image = network ? 3 : cdrom ? 2 : removable ? 0 : 1;
    // Only fixed local drives get sizes; network, CD and removable rows keep Total and Free empty.
    row.Queried = !network && !cdrom && !removable;
    if (row.Queried) {
      // f_frsize is the unit in which f_blocks and f_bavail are counted; when it is 0, f_bsize is
      // used instead.
      const uint64_t frsize = st.f_frsize ? st.f_frsize : st.f_bsize;
      row.Total = DriveSizeText(frsize, st.f_blocks, locale);
      // f_bavail counts the blocks an unprivileged user may still use, not all free blocks.
      row.Free = DriveSizeText(frsize, st.f_bavail, locale);
    }
    rows << row;
  }
  endmntent(f);
  return rows;
}

TDialogSystemInfo::TDialogSystemInfo(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("System Information"));
  PageControl1 = new QTabWidget;
  const QList<QPair<QString, int>> params = {{QStringLiteral("Parameter"), 130}, {QStringLiteral("Value"), 280}};
  ListView1 = MakeList(params);
  ListView2 = MakeList(params);
  ListView3 = MakeList({{QStringLiteral("Name"), 150},
                        {QStringLiteral("File system"), 80},
                        {QStringLiteral("Total size"), 90},
                        {QStringLiteral("Free space"), 90}});
  ListView3->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  ListView3->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
  ListView3->setIconSize(QSize(16, 16));
  ListView4 = MakeList({{QStringLiteral("Variable"), 150}, {QStringLiteral("Value"), 400}});
  PageControl1->addTab(ListView1, FolderIcon(1), QStringLiteral("Hardware"));
  PageControl1->addTab(ListView2, FolderIcon(0), QStringLiteral("Software"));
  PageControl1->addTab(ListView3, DriveIcon(1), QStringLiteral("Drives"));
  PageControl1->addTab(ListView4, FolderIcon(5), QStringLiteral("Environment"));
  OKBtn = new QPushButton(QStringLiteral("OK"));
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(buttons);
  setFixedSize(600, 420);
  // Gathering runs here, so each dialog object shows the system as it stood when it was made.
  FormCreate();
}

bool TDialogSystemInfo::Execute() { return RunModal(*this) == QDialog::Accepted; }

void TDialogSystemInfo::FormCreate() {
  // An exception at any step stops further gathering, keeps the rows already added, and still lets
  // the column widening run. sysconf can return -1, which std::max raises to 1.
  try {
    // Hardware.
    AddRow(ListView1, QStringLiteral("Number of processors:"),
           {QString::number(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)))});
    QString model = CpuInfoField(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"));
    // If "model name" is missing, the "Processor" key is tried, then uname's machine field.
    if (model.isEmpty()) model = CpuInfoField(QStringLiteral("/proc/cpuinfo"), QStringLiteral("Processor"));
    if (model.isEmpty()) {
      utsname u{};
      if (uname(&u) == 0) model = QString::fromLatin1(u.machine);
    }
    AddRow(ListView1, QStringLiteral("CPU type:"), {model});
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // Logical size times the device pixel ratio gives physical pixels; 1280x720 at ratio 1.5
      // shows as 1920x1080.
      const QSize size = screen->size() * screen->devicePixelRatio();
      AddRow(ListView1, QStringLiteral("Display resolution:"),
             {DisplayResolutionText(size.width(), size.height(), screen->depth())});
    }
    struct sysinfo si {};
    const bool haveSi = sysinfo(&si) == 0;
    // totalram is counted in units of mem_unit and is widened to 64 bits before multiplying. For
    // example, 4194304 units of 4096 bytes make 16777216 KB.
    if (haveSi)
      AddRow(ListView1, QStringLiteral("Installed RAM:"),
             {QStringLiteral("%1 KB").arg((uint64_t{si.totalram} * si.mem_unit) >> 10)});
    if (IsWindowsNT()) {
      // The row is added only when IsWindowsNT() holds and a nonzero frequency was read; Hz are
      // rounded to whole MHz.
      if (const uint64_t hz = ReadCpuFrequency())
        AddRow(ListView1, QStringLiteral("Frequency:"), {QStringLiteral("%1 MHz").arg(std::llround(hz / 1e6))});
    }

    // Software: the kernel and the distribution stand where the system's
    // version and mode stand.
    utsname u{};
    if (uname(&u) == 0) {
      int major = 0, minor = 0, build = 0;
      // Parts sscanf cannot read stay 0, and text after the third number is ignored; the build is
      // cut to its low 16 bits.
      std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
      AddRow(ListView2, QStringLiteral("Kernel version:"),
             {QStringLiteral("%1.%2 (Build %3)").arg(major).arg(minor).arg(build & 0xFFFF)});
      // Without a PRETTY_NAME, uname's system name is shown.
      const QString dist = OsReleaseName();
      AddRow(ListView2, QStringLiteral("Distribution:"),
             {dist.isEmpty() ? QString::fromLatin1(u.sysname) : dist});
    }
    // Swap uses the same mem_unit scaling as RAM, shifted by 20 to give MB.
    if (haveSi)
      AddRow(ListView2, QStringLiteral("Swap file size:"),
             {QStringLiteral("%1 MB").arg((uint64_t{si.totalswap} * si.mem_unit) >> 20)});
    const QString home = QDir::homePath();
    if (!home.isEmpty()) AddRow(ListView2, QStringLiteral("Home directory:"), {home});
    AddRow(ListView2, QStringLiteral("System directory:"), {QStringLiteral("/usr/bin")});

    // Drives.
    for (const TMountRow& row : ReadMounts()) {
      // Each mount row's texts map one to one onto the four columns, with both sizes
      // right-aligned.
      auto* item = new QTreeWidgetItem(ListView3);
      item->setText(0, row.Caption);
      item->setText(1, row.FileSystem);
      item->setText(2, row.Total);
      item->setText(3, row.Free);
      item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
      item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
      if (row.Image >= 0) item->setIcon(0, DriveIcon(row.Image));
    }

    // Environment.
    for (char** e = environ; e && *e; ++e) {
      // Names are split at the first '=', so a value containing '=' keeps it; an entry with no '='
      // is shown whole as the name with an empty value.
      const QString entry = QString::fromLocal8Bit(*e);
      const int eq = entry.indexOf(QLatin1Char('='));
      AddRow(ListView4, eq < 0 ? entry : entry.left(eq), {eq < 0 ? QString() : entry.mid(eq + 1)});
    }
  } catch (...) {
    // Gathering ends silently; the rows so far stay.
  }
  // The columns keep their widths unless a text needs more: nothing is cut off.
  for (QTreeWidget* list : {ListView1, ListView2, ListView3, ListView4})
    for (int c = 0; c < list->columnCount(); ++c)
      list->header()->resizeSection(
          c, std::max(list->header()->sectionSize(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c) + 12));
}

}  // namespace pelmore::ui
