#include "ui/contentdev.h"

#include <algorithm>
#include <cstring>

namespace pelmore::ui {

TContentDevice::TContentDevice(TFATdrive& drive, uint32_t firstCluster, uint32_t size, uint8_t fatChoice,
                               bool deleted)
    : Stream(drive, firstCluster, size, fatChoice) {
  // Before the first read, which settles the clusters the content comes from.
  Stream.Cursor.Deleted = deleted;
  open(QIODevice::ReadOnly);
}

TContentDevice::~TContentDevice() { close(); }

void TContentDevice::SetBudget(QDeadlineTimer deadline, qint64 limit) {
  FDeadline = deadline;
  FLimit = limit;
  FRead = 0;
}

uint32_t TContentDevice::ReadAt(uint32_t offset, uint8_t* buffer, uint32_t count, uint8_t* readable) {
  if (offset >= Stream.Size) return 0;
  count = std::min(count, Stream.Size - offset);
  if (Stream.Position != offset || Stream.Cursor.Offset != offset) Stream.Seek(offset, 0);
  uint32_t got = 0;
  // A cursor the stream could not move there (a chain that ends before the
  // offset) must not deliver other bytes under this offset.
  if (Stream.Cursor.Offset == offset) {
    const uint32_t sector = std::max<uint32_t>(1, Stream.Drive->BytesPerSector);
    while (got < count) {
      const uint32_t want = std::min<uint32_t>(count - got, 1u << 30);
      ++ReadCalls;
      const int32_t n = Stream.Read(buffer + got, static_cast<int32_t>(want));
      if (n <= 0) break;
      const uint32_t end = got + static_cast<uint32_t>(n);
      // The reader stops early behind a sector it could not read (its bytes are
      // zeros, not the file's), or where the volume has no more clusters for it.
      if (static_cast<uint32_t>(n) < want && !Stream.Drive->ContentBuffer.Valid) {
        HadUnreadable = true;
        const uint32_t endOffset = offset + end;
        const uint32_t sectorStart = (endOffset - 1) / sector * sector;
        const uint32_t from = sectorStart > offset + got ? sectorStart - offset : got;
        if (readable) std::memset(readable + from, 0, end - from);
      }
      got = end;
    }
  }
  if (got < count) {
    std::memset(buffer + got, 0, count - got);
    if (readable) std::memset(readable + got, 0, count - got);
    HadUnreadable = true;
  }
  return got;
}

void TContentDevice::ReadBlock(int64_t offset, uint8_t* buffer, uint8_t* readable, int count) {
  if (offset < 0 || offset >= Stream.Size || count <= 0) return;
  ReadAt(static_cast<uint32_t>(offset), buffer, static_cast<uint32_t>(count), readable);
}

qint64 TContentDevice::readData(char* data, qint64 maxSize) {
  const qint64 at = pos();
  if (at >= Stream.Size) return 0;
  if (FDeadline.hasExpired()) return -1;
  if (FLimit >= 0 && FRead >= FLimit) return -1;
  qint64 want = std::min<qint64>(maxSize, Stream.Size - at);
  if (FLimit >= 0) want = std::min(want, FLimit - FRead);
  want = std::min<qint64>(want, 1 << 24);
  const uint32_t n = ReadAt(static_cast<uint32_t>(at), reinterpret_cast<uint8_t*>(data),
                            static_cast<uint32_t>(want), nullptr);
  FRead += n;
  if (n == 0) return -1;
  return n;
}

}  // namespace pelmore::ui
