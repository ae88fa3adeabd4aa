// System information: processor, display, memory, system version, folders,
// mounted file systems and environment, gathered once when the form is made.
#pragma once

#include <QDialog>
#include <QLocale>
#include <cstdint>

class QTabWidget;
class QTreeWidget;
class QPushButton;

namespace pelmore::ui {

// "%dx%d, %d-bits(%d colors)" with 2 to the power of the bits.
QString DisplayResolutionText(int width, int height, int bits);
// "%n MB" below 1024 MB, else "%n GB": two decimals, the locale's separators.
QString DriveSizeText(uint64_t bytesPerBlock, uint64_t blocks, const QLocale& locale = QLocale::system());
// The processor's frequency in Hz from the processor description
// (/proc/cpuinfo "cpu MHz"), 0 when it gives none.
uint64_t ReadCpuFrequency(const QString& cpuinfoPath = QStringLiteral("/proc/cpuinfo"));

// One mounted file system as the drives page shows it.
struct TMountRow {
  QString Caption;     // mount point, a blank, the device
  QString FileSystem;
  int Image = -1;      // drive image: 0 removable, 1 fixed, 2 CD-ROM, 3 network
  bool Queried = false;
  QString Total, Free;
};
// The rows of a mounts table (the format of /proc/self/mounts); sizes come
// from statvfs.
QList<TMountRow> ReadMounts(const QString& mountsPath = QStringLiteral("/proc/self/mounts"),
                            const QLocale& locale = QLocale::system());

class TDialogSystemInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TDialogSystemInfo(QWidget* parent = nullptr);
  bool Execute();
  void FormCreate();

  QTabWidget* PageControl1;
  QTreeWidget* ListView1;
  QTreeWidget* ListView2;
  QTreeWidget* ListView3;
  QTreeWidget* ListView4;
  QPushButton* OKBtn;

 protected:
  void reject() override { accept(); }
};

}  // namespace pelmore::ui
