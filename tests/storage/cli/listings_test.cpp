// `devices`, `drives` and `info` of pelmore-cli on images made by the fixture
// builder and by the real partitioning and formatting tools.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fatimg.h"

namespace {

// Code is the exit status, left at -1 when popen fails or the process does not exit normally; Out
// is everything read from stdout and Err is the stderr file read back after the run.
struct TRun {
  int Code = -1;
  std::string Out, Err;
};

// Wraps s in single quotes for the shell and turns each embedded quote into '\'' (close, escaped
// quote, reopen), so a path like a'b becomes 'a'\''b' and still reaches the program as one
// argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

using TTable = std::vector<std::vector<std::string>>;

// Splits into lines, then each line into tab-separated cells; an empty line gives a row with no
// cells, and a trailing tab adds no empty cell because getline stops at the end of the line
// stream.
TTable Parse(const std::string& text) {
  TTable rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream l(line);
    while (std::getline(l, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

class CliListings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "cli-XXXXXX";
    // mkdtemp rewrites the XXXXXX inside tmpl in place, so tmpl names the created folder
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(Dir, ec);
  }
  // Runs the program on the images only, with a settings folder of its own.
  TRun Run(const std::vector<std::string>& images, const std::string& command, bool win9x = false) {
    // Every argument is quoted, but command is appended as is so it can carry several words, such
    // as "info 1" or "ls 0 /gone.txt".
    std::string cmd = "XDG_CONFIG_HOME=" + Quote(Dir + "/cfg") + " " + Quote(PELMORE_CLI) + " --images-only";
    if (win9x) cmd += " --win9x";
    for (const auto& i : images) cmd += " --image " + Quote(i);
    // popen only captures stdout, so stderr goes to a file in Dir that is read back after pclose.
    cmd += " " + command + " 2>" + Quote(Dir + "/err.txt");
    TRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    const int status = pclose(p);
    // A signal-terminated run stays at -1, which matches none of the expected codes.
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(Dir + "/err.txt");
    std::stringstream ss;
    ss << err.rdbuf();
    r.Err = ss.str();
    return r;
  }
  std::string Dir;
};

// hidden fills the volume's hidden-sectors field; the callers pass the volume's start sector on
// the disk, and Auto leaves the FAT kind to the builder.
fatimg::Volume MakeVolume(uint32_t sectors, const std::string& label, uint32_t hidden = 0,
                          fatimg::FatType type = fatimg::FatType::Auto) {
  fatimg::VolumeParams volParams;
  volParams.totalSectors = sectors;
  volParams.label = label;
  volParams.hiddenSectors = hidden;
  volParams.type = type;
  fatimg::Volume v(volParams);
  // A chain of several clusters, so that the FAT is not taken as empty.
  v.AddFile("/DATA.BIN", fatimg::PatternBytes(4 * v.BytesPerCluster(), 1));
  return v;
}

TEST_F(CliListings, BuilderImages) {
  const std::string floppy = Dir + "/floppy.img", disk = Dir + "/disk.img";
  MakeVolume(2880, "FLOPPY").WriteTo(floppy);
  fatimg::Disk d(200000);
  // MBR slot 0, type 0x06, which the drives listing below must report as FAT16 at sector 2048 with
  // 40000 sectors.
  d.SetMbrEntry(0, 0x06, 2048, 40000);
  d.Place(2048, MakeVolume(40000, "ALPHA", 2048, fatimg::FatType::Fat16));
  d.SetExtended(1, 50000, 150000);
  // The drives listing expects this logical entry as FAT32 at sector 50063 with 140000 sectors;
  // 50000 is the extended partition's start.
  d.AddLogical(0x0C, 50000, 50063, 140000);
  d.Place(50063, MakeVolume(140000, "BETA", 50063, fatimg::FatType::Fat32));
  d.WriteTo(disk);

  // Images are numbered in the order given: the disk becomes drive 128 and the floppy 129; the
  // size is 200000 * 512 = 102400000 bytes / 1048576 = 97.66 MB, and 2880 sectors give 1.41 MB.
  const TRun devices = Run({disk, floppy}, "devices");
  ASSERT_EQ(devices.Code, 0) << devices.Err;
  const TTable dev = Parse(devices.Out);
  ASSERT_EQ(dev.size(), 4u) << devices.Out;
  EXPECT_EQ(dev[0], (std::vector<std::string>{"index", "name", "kind", "drive", "sectors", "bytes_per_sector", "source"}));
  EXPECT_EQ(dev[1], (std::vector<std::string>{"0", "fixed disk #1   (97.66 MB)", "physical", "128", "200000", "512", disk}));
  EXPECT_EQ(dev[2], (std::vector<std::string>{"1", "floppy disk #2   (1.41 MB)", "physical", "129", "2880", "512", floppy}));
  // The floppy image also appears as logical drive C: with the same source file.
  EXPECT_EQ(dev[3], (std::vector<std::string>{"2", "Windows drive C:   (1.41 MB)", "logical", "C:", "2880", "512", floppy}));

  // With --win9x the FLOPPY volume is reported on the logical "Windows drive C:" rather than on
  // the physical floppy.
  for (bool win9x : {false, true}) {
    const TRun drives = Run({disk, floppy}, "drives", win9x);
    ASSERT_EQ(drives.Code, 0) << drives.Err;
    const TTable t = Parse(drives.Out);
    // Only the header and the first three drive rows are checked; further rows are allowed.
    ASSERT_GE(t.size(), 4u) << drives.Out;
    EXPECT_EQ(t[0], (std::vector<std::string>{"index", "caption", "fat", "start", "sectors", "cluster_bytes", "flags"}));
    struct Row {
      const char* label;
      const char* device;
      const char* fat;
      const char* start;
      const char* sectors;
    } rows[] = {{"ALPHA", "fixed disk #1", "FAT16", "2048", "40000"},
                {"BETA", "fixed disk #1", "FAT32", "50063", "140000"},
                {"FLOPPY", win9x ? "Windows drive C:" : "floppy disk #2", "FAT12", "0", "2880"}};
    for (size_t i = 0; i < 3; ++i) {
      const auto& cells = t[i + 1];
      ASSERT_EQ(cells.size(), 7u) << drives.Out;
      EXPECT_EQ(cells[0], std::to_string(i));
      // rfind with position 0 only matches at the start, so this checks that the caption begins
      // with the label.
      EXPECT_EQ(cells[1].rfind(rows[i].label, 0), 0u) << cells[1];
      const std::string tail = std::string("   on ") + rows[i].device;
      // The size guard keeps the compare position from wrapping around when the caption is shorter
      // than the tail.
      EXPECT_TRUE(cells[1].size() >= tail.size() && cells[1].compare(cells[1].size() - tail.size(), tail.size(), tail) == 0)
          << cells[1];
      EXPECT_EQ(cells[2], rows[i].fat);
      EXPECT_EQ(cells[3], rows[i].start);
      EXPECT_EQ(cells[4], rows[i].sectors);
      EXPECT_EQ(cells[6], "0");  // neither lost nor with an empty FAT
    }
  }

  // Device index 1 is the floppy; 80 cylinders * 2 heads * 18 sectors per track = 2880 sectors.
  const TRun info = Run({disk, floppy}, "info 1");
  ASSERT_EQ(info.Code, 0) << info.Err;
  const TTable i = Parse(info.Out);
  ASSERT_EQ(i.size(), 2u);
  EXPECT_EQ(i[0], (std::vector<std::string>{"drive", "cylinders", "heads", "sectors_per_track", "sectors", "bytes_per_sector"}));
  EXPECT_EQ(i[1], (std::vector<std::string>{"floppy disk #2   (1.41 MB)", "80", "2", "18", "2880", "512"}));
}

TEST_F(CliListings, ImagePartitionedAndFormattedByTheSystemTools) {
  if (!fatimg::HaveTool("sfdisk") || !fatimg::HaveTool("mkfs.fat")) GTEST_SKIP() << "sfdisk or mkfs.fat missing";
  const std::string disk = Dir + "/tools.img";
  {
    std::ofstream f(disk, std::ios::binary);
  }
  // 128 << 20 = 134217728 bytes, shown by devices as 128.00 MB.
  std::filesystem::resize_file(disk, 128ull << 20);
  const std::string layout = "label: dos\nstart=2048, size=40960, type=6\nstart=43008, size=200000, type=c\n";
  {
    std::ofstream l(Dir + "/layout");
    l << layout;
  }
  ASSERT_EQ(std::system(("sfdisk -q " + Quote(disk) + " < " + Quote(Dir + "/layout") + " >/dev/null 2>&1").c_str()), 0);
  // mkfs.fat takes the size in 1 KiB blocks, so 20480 blocks fill the 40960-sector partition;
  // --offset and -h both equal the partition start.
  auto r1 = fatimg::RunTool({"mkfs.fat", "-F", "16", "--offset", "2048", "-h", "2048", "-n", "TOOLSONE", disk, "20480"});
  ASSERT_EQ(r1.exitCode, 0) << r1.output;
  // 100000 blocks are the partition's 200000 sectors; -s 1 gives one-sector clusters, hence
  // cluster_bytes 512 below.
  auto r2 = fatimg::RunTool({"mkfs.fat", "-F", "32", "-s", "1", "--offset", "43008", "-h", "43008", "-n", "TOOLSTWO", disk, "100000"});
  ASSERT_EQ(r2.exitCode, 0) << r2.output;

  const TRun drives = Run({disk}, "drives");
  ASSERT_EQ(drives.Code, 0) << drives.Err;
  const TTable t = Parse(drives.Out);
  // A header and one row per partition.
  ASSERT_EQ(t.size(), 3u) << drives.Out;
  EXPECT_EQ(t[1][2], "FAT16");
  EXPECT_EQ(t[1][3], "2048");
  EXPECT_EQ(t[1][4], "40960");
  EXPECT_EQ(t[2][2], "FAT32");
  EXPECT_EQ(t[2][3], "43008");
  EXPECT_EQ(t[2][4], "200000");
  EXPECT_EQ(t[2][5], "512");
  const TRun devices = Run({disk}, "devices");
  EXPECT_EQ(Parse(devices.Out).at(1).at(1), "fixed disk #1   (128.00 MB)");
}

TEST_F(CliListings, BadInputGivesSysexitsCodesAndNamesTheProblem) {
  const std::string floppy = Dir + "/floppy.img";
  // A well-formed image, used by the cases that must fail on their arguments rather than on the
  // image.
  MakeVolume(2880, "FLOPPY").WriteTo(floppy);
  const std::string gone = Dir + "/gone.img";
  {
    auto v = MakeVolume(2880, "GONE");
    v.AddFile("/gone.txt", "was here");  // a long name keeps its first letter when deleted
    v.Delete("/gone.txt");
    v.WriteTo(gone);
  }
  const std::string empty = Dir + "/empty.img";
  {
    // The scoped stream creates a zero-length file and closes it before the program opens it.
    std::ofstream f(empty);
  }
  // The codes are the sysexits values: 64 (EX_USAGE) for bad arguments, 66 (EX_NOINPUT) for an
  // unusable image or missing target. "/./floppy.img" spells the same file differently and must
  // still count as given twice.
  struct Case {
    std::vector<std::string> images;
    std::string command;
    int code;
    std::string message;
  } cases[] = {
      {{Dir + "/missing.img"}, "devices", 66, Dir + "/missing.img: No such file or directory"},
      {{Dir}, "drives", 66, Dir + ": is a folder"},
      {{empty}, "devices", 66, empty + ": is empty"},
      {{floppy, Dir + "/./floppy.img"}, "devices", 64, "given twice"},
      {{floppy}, "info 7", 66, "no device 7"},
      {{floppy}, "info one", 64, "not 'one'"},
      {{floppy}, "info", 64, "usage: info DEVICE"},
      {{gone}, "ls 0 /gone.txt", 66, "/gone.txt (a deleted entry of that path exists: add --deleted)"},
      {{gone}, "ls 0 /NONE.TXT", 66, "no such file or folder: /NONE.TXT\n"},
  };
  for (const auto& c : cases) {
    const TRun r = Run(c.images, c.command);
    EXPECT_EQ(r.Code, c.code) << c.command << ": " << r.Err;
    EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
    // Each failure prints exactly one line to stderr and nothing to stdout.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_TRUE(r.Out.empty()) << r.Out;
  }
}

}  // namespace
