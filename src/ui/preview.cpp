/*
 * Decides whether a FAT file is a picture and shows it beside the entry list. ShowFile opens a
 * TContentDevice on the file's clusters, reads the first 16 bytes and checks them against the
 * picture signatures, falling back to the file name's extension. It then enforces the size, time
 * and pixel-memory caps and decodes with QImageReader. The decoded QImage is kept in Picture, and
 * ShowPicture fits it to the label both right after decoding and on each resize.
 */
#include "ui/preview.h"

#include <QDeadlineTimer>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "fatfs/diskfs.h"
#include "ui/contentdev.h"

namespace pelmore::ui {

// Looks only at the text after the last dot: "photo.JPG" gives "jpg" and true, "a.tar.png" gives
// true, and "README" has no dot and gives false.
bool IsPictureName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "png" || ext == "gif" || ext == "bmp";
}

bool HasPictureSignature(const uint8_t* head, size_t size) {
  // Each signature is compared only when `size` covers it, so a file shorter than a signature
  // never matches that signature.
  auto starts = [&](const char* sig, size_t n) { return size >= n && std::memcmp(head, sig, n) == 0; };
  return starts("\xFF\xD8\xFF", 3) || starts("\x89PNG\r\n\x1A\n", 8) || starts("GIF87a", 6) ||
         starts("GIF89a", 6) || starts("BM", 2);
}

QImage DecodePicture(QIODevice& device, QSize box) {
  QImageReader reader(&device);
  // The limit is in megabytes, so a picture whose decoded pixels would exceed it gives a null
  // image.
  reader.setAllocationLimit(kPreviewMaxPixelMB);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // For example a 4000x3000 picture in a 200x200 box is decoded at 200x150. expandedTo keeps a
  // very thin picture, such as 10000x1, from scaling to a zero height. When the header gives no
  // valid size, the picture is decoded at full size.
  if (!box.isEmpty() && full.isValid() && (full.width() > box.width() || full.height() > box.height())) {
    // JPEG decodes a reduced size directly, which is most of the time saved.
    reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

TPicturePreview::TPicturePreview(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  ImageLabel = new QLabel;
  ImageLabel->setAlignment(Qt::AlignCenter);
  ImageLabel->setMinimumSize(64, 64);
  // The label's size does not follow its pixmap, so a large picture cannot push the splitter pane
  // wider.
  ImageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  NoteLabel = new QLabel;
  NoteLabel->setAlignment(Qt::AlignCenter);
  NoteLabel->setWordWrap(true);
  NoteLabel->setTextFormat(Qt::PlainText);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(ImageLabel, 1);
  layout->addWidget(NoteLabel);
}

void TPicturePreview::Clear() {
  Picture = QImage();
  ImageLabel->clear();
  NoteLabel->clear();
}

void TPicturePreview::ShowFile(TFATdrive& drive, const TFATFile& file, uint8_t fatChoice) {
  Clear();
  // The deleted flag is passed from the entry, so deleted and live files are read the same way the
  // device reads them elsewhere.
  TContentDevice device(drive, file.FirstCluster, file.Size, fatChoice, file.Deleted != 0);
  uint8_t head[16] = {};
  // `got` can be below 16 for a short file, which HasPictureSignature allows for.
  const uint32_t got = device.ReadAt(0, head, sizeof head, nullptr);
  const bool signature = HasPictureSignature(head, got);
  if (!signature && !IsPictureName(file.Name)) return;
  const QString name = QString::fromStdString(FixDeletedName(file.Name));
  // The size is checked before any content beyond the first 16 bytes is read.
  if (file.Size > kPreviewMaxBytes) {
    NoteLabel->setText(name + QStringLiteral(": too large to preview"));
    return;
  }
  device.SetBudget(QDeadlineTimer(kPreviewMaxMilliseconds), kPreviewMaxBytes);
  // A file named like a picture but without a signature is not decoded and ends in the failure
  // note. The box is in device pixels: a 200x150 label at ratio 2 asks for 400x300.
  Picture = signature ? DecodePicture(device, ImageLabel->size() * devicePixelRatioF()) : QImage();
  if (Picture.isNull()) {
    NoteLabel->setText(name + QStringLiteral(": ") + QString::fromUtf8(kPreviewFailed));
    return;
  }
  NoteLabel->setText(name);
  ShowPicture();
}

void TPicturePreview::ShowPicture() {
  if (Picture.isNull()) return;
  // Only shrinks: a picture smaller than the label is shown at its decoded size.
  QPixmap pixmap = QPixmap::fromImage(Picture);
  const QSize box = ImageLabel->size();
  if (pixmap.width() > box.width() || pixmap.height() > box.height())
    pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  ImageLabel->setPixmap(pixmap);
}

// Scales the kept image again rather than decoding the file again, so a larger label never shows
// more than the size the picture was decoded at.
void TPicturePreview::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  ShowPicture();
}

}  // namespace pelmore::ui
