// The picture preview beside the entry list: a JPEG, PNG, GIF or BMP file,
// live, deleted or lost, decoded from its content before it is saved.
#pragma once

#include <QFrame>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

class QIODevice;
class QLabel;

namespace pelmore {
class TFATdrive;
class TFATFile;
}  // namespace pelmore

namespace pelmore::ui {

// Caps on decoding one preview: bytes read from the file, time, and pixel memory.
inline constexpr int64_t kPreviewMaxBytes = 64ll << 20;
inline constexpr int kPreviewMaxMilliseconds = 3000;
inline constexpr int kPreviewMaxPixelMB = 256;

inline constexpr const char* kPreviewFailed = "cannot be shown — the data may be overwritten";

// Whether the name ends in .jpg, .jpeg, .jpe, .png, .gif or .bmp (any case).
bool IsPictureName(const std::string& name);
// Whether the first bytes are those of a JPEG, PNG, GIF or BMP file.
bool HasPictureSignature(const uint8_t* head, size_t size);
// Decodes the picture on the device, scaled to fit `box` (an empty box: full
// size). A null image when it cannot be decoded within the caps.
QImage DecodePicture(QIODevice& device, QSize box);

class TPicturePreview : public QFrame {
  Q_OBJECT
 public:
  explicit TPicturePreview(QWidget* parent = nullptr);
  // Shows the file's picture, the failure note for a picture that does not
  // decode, or nothing for a file that is no picture.
  void ShowFile(TFATdrive& drive, const TFATFile& file, uint8_t fatChoice);
  void Clear();

  QLabel* ImageLabel;
  QLabel* NoteLabel;
  QImage Picture;  // the picture shown, null when none

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPicture();
};

}  // namespace pelmore::ui
