// Benchmarks of the viewer: opening the hex dump on a 1 GiB file and jumping
// to its end (blocks, stream reads and sector reads counted), and the picture
// preview of a 5 MB JPEG from a FAT volume against the same decoding of the
// same bytes from a plain file. Runs with the offscreen Qt platform.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <cstdlib>
#include <filesystem>

#include "fatfs/diskfs.h"
#include "fixtures/fatimg.h"
#include "ui/contentdev.h"
#include "ui/hHexDump.h"
#include "ui/preview.h"

namespace {

using namespace pelmore;

// TMPDIR when it is set and not empty, otherwise /tmp.
std::filesystem::path TempPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / name;
}

// A volume read from an image file with pread, counting the sectors read.
class TFileDrive : public TFATdrive {
 public:
  // If the open fails, Fd stays negative, every pread fails and ReadSectors returns false; the
  // destructor closes only a valid descriptor.
  explicit TFileDrive(const std::string& path) : Fd(::open(path.c_str(), O_RDONLY)) {}
  ~TFileDrive() override {
    if (Fd >= 0) ::close(Fd);
  }
  bool ReadSectors(uint32_t sector, uint16_t count, void* buffer, bool) override {
    // Counted before the read, so a failed read still adds to the count.
    SectorReads += count;
    const size_t bytes = size_t(count) * 512;
    // off_t keeps sector × 512 from wrapping; a short read near the end of the file counts as a
    // failure.
    return ::pread(Fd, buffer, bytes, off_t(sector) * 512) == ssize_t(bytes);
  }
  int Fd;
  int64_t SectorReads = 0;
};

constexpr uint32_t kClusterBytes = 4096;
// 1 GiB is 262,144 clusters of 4 KiB.
constexpr uint32_t kBigSize = 1u << 30;

struct TImages {
  std::string Volume;
  uint32_t BigFirst = 0;
  std::string PlainJpeg;
  uint32_t JpegFirst = 0;
  uint32_t JpegSize = 0;
};

// A fixed seed gives the same picture, and so the same JPEG bytes, on every run; the top byte 0xFF
// makes each pixel opaque.
QByteArray NoisyJpeg() {
  // Noise compresses badly: 2700 × 2000 at quality 92 gives about 5 MB.
  QImage image(2700, 2000, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 92);
  return bytes;
}

const TImages& Images() {
  static const TImages images = [] {
    fatimg::VolumeParams params;
    params.type = fatimg::FatType::Fat32;
    params.sectorsPerCluster = kClusterBytes / 512;
    // Room for the 262,144 clusters of the big file plus 4096 more, enough for the JPEG (about
    // 1,221 clusters at 5 MB) and the folder data.
    params.clusterCount = kBigSize / kClusterBytes + 4096;
    fatimg::Volume vol(params);
    TImages out;
    const QByteArray jpeg = NoisyJpeg();
    out.JpegSize = uint32_t(jpeg.size());
    out.JpegFirst = vol.AddFile("/_MG_1234.JPG", std::span(reinterpret_cast<const uint8_t*>(jpeg.data()),
                                                           size_t(jpeg.size())));
    // One whole chain of 1 GiB; only its first cluster holds written bytes,
    // the rest of the image stays sparse.
    fatimg::FileOptions big;
    // Rounds the JPEG up to whole clusters: 5,000,000 bytes gives (5,000,000 + 4095) / 4096 =
    // 1221, so the chain starts 1221 clusters past the JPEG's first cluster.
    const uint32_t first = vol.FirstCluster("/_MG_1234.JPG") + (out.JpegSize + kClusterBytes - 1) / kClusterBytes;
    for (uint32_t i = 0; i < kBigSize / kClusterBytes; ++i) big.clusters.push_back(first + i);
    // The size field claims the full 1 GiB while only 4096 bytes of data are given.
    big.sizeField = kBigSize;
    out.BigFirst = vol.AddFile("/big.bin", fatimg::PatternBytes(kClusterBytes, 3), big);
    out.Volume = TempPath("pelmore_bench_viewer.img").string();
    std::filesystem::remove(out.Volume);
    vol.WriteTo(out.Volume);
    out.PlainJpeg = TempPath("pelmore_bench_viewer.jpg").string();
    // The same JPEG bytes as a plain file, so decoding from a file can be compared with decoding
    // from the volume.
    QFile plain(QString::fromStdString(out.PlainJpeg));
    plain.open(QIODevice::WriteOnly | QIODevice::Truncate);
    plain.write(jpeg);
    return out;
  }();
  return images;
}

void BM_HexOpenAndJumpToEnd(benchmark::State& state) {
  const TImages& images = Images();
  TFileDrive drive(images.Volume);
  drive.Open(true);
  ui::THexDump hex;
  // The widget is sized and shown once, outside the loop; each iteration gives it a new stream.
  hex.resize(700, 500);
  hex.show();
  int64_t blocks = 0, streamReads = 0, sectors = 0;
  for (auto _ : state) {
    ui::TContentDevice device(drive, images.BigFirst, kBigSize, 1);
    // Taken before the stream is set, so the difference counts only the sectors read in this
    // iteration.
    const int64_t sectorsBefore = drive.SectorReads;
    hex.SetStream(&device);
    // Painting the widget into a pixmap makes it lay out and fetch the lines it shows, before and
    // after the End key, which the offscreen platform would not do on its own.
    hex.grab();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&hex, &end);
    hex.grab();
    if (hex.CurrentLine != hex.LineCount - 1) state.SkipWithError("End did not reach the last line");
    blocks = hex.BlockReads;
    streamReads = device.ReadCalls;
    sectors = drive.SectorReads - sectorsBefore;
    // The widget lets go of the stream before device, which lives only in this iteration, is
    // destroyed.
    hex.ClearStream();
  }
  // The counters come from the last iteration only.
  state.counters["blocks"] = double(blocks);
  state.counters["stream_reads"] = double(streamReads);
  state.counters["sector_reads"] = double(sectors);
}

void BM_PreviewJpegPlainFile(benchmark::State& state) {
  const TImages& images = Images();
  // An argument of 400 gives a 400 × 300 box; 0 gives 0 × 0.
  const QSize box(int(state.range(0)), int(state.range(0)) * 3 / 4);
  for (auto _ : state) {
    QFile file(QString::fromStdString(images.PlainJpeg));
    file.open(QIODevice::ReadOnly);
    const QImage image = ui::DecodePicture(file, box);
    if (image.isNull()) state.SkipWithError("no picture");
  }
  state.SetBytesProcessed(state.iterations() * images.JpegSize);
}

void BM_PreviewJpegFromVolume(benchmark::State& state) {
  const TImages& images = Images();
  const QSize box(int(state.range(0)), int(state.range(0)) * 3 / 4);
  TFileDrive drive(images.Volume);
  drive.Open(true);
  for (auto _ : state) {
    ui::TContentDevice device(drive, images.JpegFirst, images.JpegSize, 1);
    // Limits the decode to the preview's time and byte budget, as the preview pane does.
    device.SetBudget(QDeadlineTimer(ui::kPreviewMaxMilliseconds), ui::kPreviewMaxBytes);
    const QImage image = ui::DecodePicture(device, box);
    if (image.isNull()) state.SkipWithError("no picture");
  }
  state.SetBytesProcessed(state.iterations() * images.JpegSize);
}

// 0: full size; 400: the preview pane's size.
BENCHMARK(BM_HexOpenAndJumpToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewJpegPlainFile)->Arg(400)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewJpegFromVolume)->Arg(400)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is built, since the platform plugin is chosen when it starts;
  // the widgets then need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Takes the place of BENCHMARK_MAIN, because widgets need a QApplication that lives while every
  // benchmark runs.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
