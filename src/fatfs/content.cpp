// File content: the content reader over a chain (or consecutive clusters) and
// the read-only stream the viewers use.
#include <algorithm>
#include <cstring>

#include "fatfs/diskfs.h"

namespace pelmore {

bool TFATdrive::OpenContent(uint32_t firstCluster, uint32_t size, ContentCursor& cursor, bool deleted) {
  cursor.FirstCluster = firstCluster;
  cursor.Cluster = firstCluster;
  cursor.Offset = 0;
  cursor.Size = size;
  cursor.Deleted = deleted;
  cursor.Run.reset();
  return true;
}

void TFATdrive::CloseContent(ContentCursor& cursor) { cursor.Run.reset(); }

namespace {

// The cursor's cluster run for this FAT choice (made again when the choice changed).
TClusterRun& RunFor(TFATdrive& drive, ContentCursor& cursor, uint8_t fatChoice) {
  if (!cursor.Run || cursor.Run->FATChoice() != fatChoice || cursor.Run->FirstCluster() != cursor.FirstCluster)
    cursor.Run = std::make_shared<TClusterRun>(drive, cursor.FirstCluster, cursor.Size, fatChoice, cursor.Deleted);
  return *cursor.Run;
}

}  // namespace

bool TFATdrive::ReadContent(ContentCursor& cursor, uint32_t count, void* buffer,
                            uint8_t fatChoice, uint32_t& delivered) {
  delivered = 0;
  if (cursor.Offset >= cursor.Size) return cursor.Offset == cursor.Size;
  if (BytesPerSector == 0 || SectorsPerCluster == 0 || BytesPerCluster == 0) return false;
  // A cursor outside the data area (a cleared or garbage first cluster) has
  // nothing that belongs to the file.
  if (!IsValidCluster(cursor.FirstCluster)) return false;
  TClusterRun& run = RunFor(*this, cursor, fatChoice);
  uint32_t index = cursor.Offset / BytesPerCluster;
  cursor.Cluster = run.Cluster(index);
  // The run ended before the size (the volume has no more clusters to give).
  if (cursor.Cluster == 0) return true;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t want = std::min(count, cursor.Size - cursor.Offset);
  uint32_t p = cursor.Offset % BytesPerSector;
  uint32_t s = (cursor.Offset / BytesPerSector) % SectorsPerCluster;
  uint32_t room = BytesPerSector - p;
  while (want > 0) {
    const uint32_t n = std::min(room, want);
    const bool sectorDone = n == room;
    const uint32_t sector = ClusterToSector(cursor.Cluster) + s;
    // LoadSector leaves zeros behind a failed read: an unreadable sector is
    // delivered as zeros and ends this read.
    const bool ok = LoadSector(ContentBuffer, sector);
    std::memcpy(out, ContentBuffer.Data.data() + p, n);
    p = 0;
    cursor.Offset += n;
    delivered += n;
    out += n;
    want -= n;
    room = BytesPerSector;
    if (!ok) break;
    if (sectorDone && ++s == SectorsPerCluster) {
      s = 0;
      if (want == 0) break;
      const uint32_t next = run.Cluster(++index);
      // The run ended: what was read is all there is.
      if (next == 0) break;
      cursor.Cluster = next;
    }
  }
  return true;
}

bool TFATdrive::SeekContent(ContentCursor& cursor, uint32_t position, uint8_t fatChoice) {
  if (cursor.FirstCluster == 0 || position >= cursor.Size) return false;
  if (BytesPerCluster == 0 || !IsValidCluster(cursor.FirstCluster)) return false;
  const uint32_t c = RunFor(*this, cursor, fatChoice).Cluster(position / BytesPerCluster);
  // Past the end of the run there is nothing to read.
  if (c == 0) return false;
  cursor.Cluster = c;
  cursor.Offset = position;
  return true;
}

TFATStream::TFATStream(TFATdrive& drive, uint32_t firstCluster, uint32_t size, uint8_t fatChoice,
                       bool deleted)
    : Size(size), FirstCluster(firstCluster), Drive(&drive), FATChoice(fatChoice) {
  Drive->OpenContent(firstCluster, size, Cursor, deleted);
}

TFATStream::~TFATStream() { Drive->CloseContent(Cursor); }

int32_t TFATStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  uint32_t delivered = 0;
  if (!Drive->ReadContent(Cursor, static_cast<uint32_t>(count), buffer, FATChoice, delivered))
    return 0;
  Position += delivered;
  return static_cast<int32_t>(delivered);
}

int64_t TFATStream::Seek(int64_t offset, int origin) {
  // Sizes are below 4 GiB, so these sums cannot overflow for any useful offset.
  constexpr int64_t kLimit = int64_t{1} << 40;
  if (offset <= -kLimit || offset >= kLimit) return Position;
  switch (origin) {
    case 0: Position = offset; break;
    case 1: Position += offset; break;
    case 2: Position = static_cast<int64_t>(Size) + offset; break;
    default: return Position;
  }
  if (Position >= 0 && Position <= UINT32_MAX)
    Drive->SeekContent(Cursor, static_cast<uint32_t>(Position), FATChoice);
  return Position;
}

int32_t TFATStream::Write(const void* /*buffer*/, int32_t /*count*/) { return 0; }

int64_t TFATStream::GetSize() {
  const int64_t here = Seek(0, 1);
  const int64_t size = Seek(0, 2);
  Seek(here, 0);
  return size;
}

}  // namespace pelmore
