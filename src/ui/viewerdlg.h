// The file viewer: a file's content as a hex dump or as text, before saving.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class QPlainTextEdit;
class QStackedWidget;

namespace pelmore {
class TFATdrive;
}

namespace pelmore::ui {

class THexDump;
class TContentDevice;

// Largest file the text page loads; beyond it the hex dump is offered.
inline constexpr uint32_t kTextViewLimit = 8u << 20;

// Text of a file's bytes: UTF-8 or UTF-16 by their byte-order mark, UTF-8 when
// the bytes are valid UTF-8, otherwise the given code page (the volume's
// short-name code page).
QString DecodeFileText(const QByteArray& bytes, uint32_t codePage);

class TViewerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TViewerDialog(QWidget* parent = nullptr);
  ~TViewerDialog() override;

  // Show the file modally; true only when the dialog closed with OK (it has no
  // OK button). ShowText throws "Failed to Load Stream" when nothing of the
  // content can be read. `deleted`: a deleted or lost entry.
  bool ShowHex(TFATdrive& drive, const std::string& name, uint8_t fatChoice, uint32_t size,
               uint32_t firstCluster, bool deleted = false);
  bool ShowText(TFATdrive& drive, const std::string& name, uint8_t fatChoice, uint32_t size,
                uint32_t firstCluster, bool deleted = false);

  QStackedWidget* PageControl;
  QWidget* PageText;
  QWidget* PageHex;
  QPlainTextEdit* RichEdit1;
  THexDump* HexDump1;
  // The stream of the file shown; only while the dialog is open.
  std::unique_ptr<TContentDevice> Stream;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool Run();
  // Loads the stream's whole content into the text page; false when no byte of
  // a non-empty file could be read.
  bool LoadText();
};

}  // namespace pelmore::ui
