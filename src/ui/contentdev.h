// A file's content as a read-only Qt device (for the text view and the picture
// preview) and as the hex dump's stream, both over one TFATStream.
#pragma once

#include <QDeadlineTimer>
#include <QIODevice>
#include <cstdint>

#include "fatfs/diskfs.h"
#include "ui/hHexDump.h"

namespace pelmore::ui {

class TContentDevice : public QIODevice, public THexStream {
 public:
  // `deleted`: a deleted or lost entry, whose content never comes from clusters in use now.
  TContentDevice(TFATdrive& drive, uint32_t firstCluster, uint32_t size, uint8_t fatChoice,
                 bool deleted = false);
  ~TContentDevice() override;

  bool isSequential() const override { return false; }
  qint64 size() const override { return Stream.Size; }

  // Reads fail once the deadline passed or more than `limit` bytes were read
  // (a cap on decoding a picture from hostile data); the default is no cap.
  void SetBudget(QDeadlineTimer deadline, qint64 limit);

  // THexStream.
  int64_t StreamSize() override { return Stream.Size; }
  void ReadBlock(int64_t offset, uint8_t* buffer, uint8_t* readable, int count) override;

  // Reads count bytes at offset; readable (may be null) gets 0 for each byte
  // whose sector could not be read. Returns the bytes delivered, readable or
  // not; fewer than count only when the content cannot be followed further.
  uint32_t ReadAt(uint32_t offset, uint8_t* buffer, uint32_t count, uint8_t* readable);

  TFATStream Stream;
  int64_t ReadCalls = 0;  // stream reads so far
  bool HadUnreadable = false;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QDeadlineTimer FDeadline = QDeadlineTimer::Forever;
  qint64 FLimit = -1;
  qint64 FRead = 0;
};

}  // namespace pelmore::ui
