// pelmore-cli on hostile images: every command ends, its output is bounded, and
// the exit code tells what failed; an interrupted save leaves no partial file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fatimg.h"
#include "foundation/tsvtext.h"

namespace {

namespace fs = std::filesystem;

struct TRun {
  int Code = -1;  // exit code; 128 + signal when killed
  std::string Out, Err;
};

class HostileImages : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }

  // Runs pelmore-cli on one image. A run that does not end within `limit`
  // seconds is killed (a hang is the fault these tests look for, not a speed).
  TRun Run(const std::string& image, std::vector<std::string> args, int limit = 120) {
    const std::string out = Dir + "/out.txt", err = Dir + "/err.txt";
    std::vector<std::string> argv = {PELMORE_CLI, "--images-only", "--image", image};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("XDG_CONFIG_HOME", (Dir + "/cfg").c_str(), 1);
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    TRun r;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "did not end within " << limit << " s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = Slurp(out);
    r.Err = Slurp(err);
    return r;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Bytes and folders below a save's destination.
  static void Measure(const std::string& folder, uint64_t& bytes, size_t& folders) {
    bytes = 0;
    folders = 0;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(folder, ec)) {
      if (e.is_directory()) ++folders;
      else if (e.is_regular_file()) bytes += e.file_size();
    }
  }

  std::string Dir;
};

fatimg::Volume Fat16(uint32_t sectors = 16384) {
  fatimg::VolumeParams params;
  params.totalSectors = sectors;
  params.type = fatimg::FatType::Fat16;
  return fatimg::Volume(params);
}

// A short folder entry (attribute 0x10) named `name` (8 characters, padded)
// whose first cluster is `cluster`.
std::vector<uint8_t> FolderRecord(const std::string& name, uint32_t cluster) {
  std::vector<uint8_t> r(32, 0);
  std::string n = name;
  n.resize(11, ' ');
  std::copy(n.begin(), n.end(), r.begin());
  r[11] = 0x10;
  r[20] = static_cast<uint8_t>(cluster >> 16);
  r[21] = static_cast<uint8_t>(cluster >> 24);
  r[26] = static_cast<uint8_t>(cluster);
  r[27] = static_cast<uint8_t>(cluster >> 8);
  return r;
}

TEST_F(HostileImages, TruncatedImageFailsWithReadErrors) {
  // A folder whose clusters lie past the end of the image that holds it.
  fatimg::Volume v = Fat16();
  v.AddFile("/FIRST.TXT", fatimg::PatternBytes(3000, 1));
  v.SetAllocationCursor(v.ClusterCount() - 20);
  v.AddFolder("/FAR");
  v.AddFile("/FAR/INSIDE.TXT", fatimg::PatternBytes(3000, 2));
  const std::string image = Dir + "/truncated.img";
  v.WriteTo(image);
  fs::resize_file(image, v.ClusterOffset(v.FirstCluster("/FAR")));

  const TRun ls = Run(image, {"ls", "0", "/", "-r"});
  EXPECT_EQ(ls.Code, 74) << ls.Err;
  EXPECT_NE(ls.Out.find("/FIRST.TXT"), std::string::npos);
  EXPECT_NE(ls.Err.find("read error: /FAR"), std::string::npos) << ls.Err;

  const TRun save = Run(image, {"save", "0", "/", "--to", Dir + "/saved"});
  EXPECT_EQ(save.Code, 74) << save.Err;
  EXPECT_TRUE(fs::exists(Dir + "/saved/FIRST.TXT"));

  // The search reads every cluster: those past the end of the image fail.
  const TRun lost = Run(image, {"find-lost", "0"});
  EXPECT_EQ(lost.Code, 74) << lost.Err;
  EXPECT_NE(lost.Err.find("past the end of the device and were not searched"), std::string::npos) << lost.Err;
}

TEST_F(HostileImages, FoldersReachedByManyPathsEndAndStayBounded) {
  // 25 folders in a row, each holding 4 entries for the next one: 4^24 paths,
  // no loop.
  fatimg::Volume v = Fat16();
  std::vector<uint32_t> clusters;
  for (int i = 0; i < 25; ++i) clusters.push_back(v.AddFolder("/D" + std::to_string(i)));
  for (int i = 0; i + 1 < 25; ++i) {
    std::vector<uint8_t> records;
    for (const char* n : {"A", "B", "C", "D"}) {
      const auto r = FolderRecord(n, clusters[i + 1]);
      records.insert(records.end(), r.begin(), r.end());
    }
    v.AppendRecords("/D" + std::to_string(i), records);
  }
  const std::string image = Dir + "/paths.img";
  v.WriteTo(image);

  const TRun ls = Run(image, {"ls", "0", "/", "-r"});
  EXPECT_LT(ls.Out.size(), 1u << 20);
  EXPECT_NE(ls.Code, 128 + SIGKILL);
  const TRun lost = Run(image, {"find-lost", "0"});
  EXPECT_NE(lost.Code, 128 + SIGKILL);

  // Each folder is saved once: 25 folders, not one per path.
  const TRun save = Run(image, {"save", "0", "/", "--to", Dir + "/saved"});
  EXPECT_EQ(save.Code, 0) << save.Err;
  uint64_t bytes = 0;
  size_t folders = 0;
  Measure(Dir + "/saved", bytes, folders);
  EXPECT_LE(folders, 26u);
  EXPECT_GE(folders, 25u);
}

TEST_F(HostileImages, LoopingChainOfAHugeEntryIsNotWrittenWithoutEnd) {
  // An entry of size 0xFFFFFFFF whose chain links back to itself.
  fatimg::Volume v = Fat16();
  fatimg::FileOptions big;
  big.sizeField = 0xFFFFFFFFu;
  v.AddFile("/LOOP.BIN", fatimg::PatternBytes(4 * v.BytesPerCluster(), 3), big);
  v.LoopChain("/LOOP.BIN", 0);
  const std::string image = Dir + "/loop.img";
  v.WriteTo(image);

  const TRun save = Run(image, {"save", "0", "/LOOP.BIN", "--to", Dir + "/saved"}, 60);
  uint64_t bytes = 0;
  size_t folders = 0;
  Measure(Dir + "/saved", bytes, folders);
  EXPECT_LE(bytes, v.SizeBytes());
  // Damaged data, named with the file and the cluster where its chain loops.
  EXPECT_EQ(save.Code, 65) << save.Err;
  EXPECT_NE(save.Err.find("corrupt data: /LOOP.BIN: cluster " + std::to_string(v.Chain("/LOOP.BIN").back())),
            std::string::npos)
      << save.Err;
  EXPECT_NE(save.Err.find("loops"), std::string::npos) << save.Err;
  const TRun cat = Run(image, {"cat", "0", "/LOOP.BIN"}, 60);
  EXPECT_LE(cat.Out.size(), v.SizeBytes());
  EXPECT_EQ(cat.Code, 65) << cat.Err;
  // Listing reads no chain of a file: nothing is wrong with the folder.
  const TRun ls = Run(image, {"ls", "0", "/", "-r"});
  EXPECT_EQ(ls.Code, 0) << ls.Err;
}

TEST_F(HostileImages, DamagedFolderChainsAreCorruptDataNotSilence) {
  struct Case {
    const char* label;
    std::function<void(fatimg::Volume&)> damage;
    const char* cause;  // words of the message
  };
  // A live folder of three full clusters (one sector each) below the root: its
  // walk goes on past each cluster.
  auto folder = [](fatimg::VolumeParams params) {
    params.sectorsPerCluster = 1;
    fatimg::Volume v(params);
    v.AddFolder("/DIR");
    for (int i = 0; i < 46; ++i) v.AddFile("/DIR/F" + std::to_string(i) + ".TXT", "x");
    return v;
  };
  fatimg::VolumeParams fat16;
  fat16.totalSectors = 16384;
  fat16.type = fatimg::FatType::Fat16;
  fatimg::VolumeParams fat32;
  fat32.clusterCount = 66000;
  fat32.type = fatimg::FatType::Fat32;
  const Case cases[] = {
      {"free link inside the chain", [](fatimg::Volume& v) { v.SetChainEntry("/DIR", 0, 0); }, "broken"},
      {"chain loops", [](fatimg::Volume& v) { v.LoopChain("/DIR", 0); }, "loops"},
      {"chain leaves the volume",
       [](fatimg::Volume& v) { v.SetChainEntry("/DIR", 1, v.ClusterCount() + 5); }, "leaves the volume"},
  };
  for (const auto& params : {fat16, fat32}) {
    for (const Case& c : cases) {
      fatimg::Volume v = folder(params);
      ASSERT_GE(v.Chain("/DIR").size(), 3u);
      c.damage(v);
      const std::string image = Dir + "/damaged.img";
      v.WriteTo(image);
      const TRun ls = Run(image, {"ls", "0", "/", "-r"});
      EXPECT_EQ(ls.Code, 65) << c.label << "\n" << ls.Err;
      EXPECT_NE(ls.Err.find("corrupt data: /DIR"), std::string::npos) << c.label << "\n" << ls.Err;
      EXPECT_NE(ls.Err.find(c.cause), std::string::npos) << c.label << "\n" << ls.Err;
      // What the folder's first cluster holds is listed all the same, once.
      EXPECT_NE(ls.Out.find("/DIR/F0.TXT"), std::string::npos) << c.label;
      EXPECT_EQ(ls.Out.find("/DIR/F0.TXT"), ls.Out.rfind("/DIR/F0.TXT")) << c.label;
      const TRun save = Run(image, {"save", "0", "/DIR", "--to", Dir + "/saved"});
      EXPECT_EQ(save.Code, 65) << c.label << "\n" << save.Err;
      EXPECT_TRUE(fs::exists(Dir + "/saved/DIR/F0.TXT")) << c.label;
      fs::remove_all(Dir + "/saved");
    }
  }

  // A FAT32 root cluster outside the volume: nothing can be listed, and that is said.
  fatimg::Volume v = folder(fat32);
  const uint32_t bad = v.ClusterCount() + 100;
  const uint8_t field[4] = {static_cast<uint8_t>(bad), static_cast<uint8_t>(bad >> 8),
                            static_cast<uint8_t>(bad >> 16), static_cast<uint8_t>(bad >> 24)};
  v.PatchBytes(0x2C, field);
  const std::string image = Dir + "/root.img";
  v.WriteTo(image);
  const TRun ls = Run(image, {"ls", "0", "/"});
  EXPECT_EQ(ls.Code, 65) << ls.Err;
  EXPECT_NE(ls.Err.find("outside the volume"), std::string::npos) << ls.Err;
}

TEST_F(HostileImages, InterruptedSaveLeavesNoPartialFile) {
  fatimg::VolumeParams params;
  params.totalSectors = 300000;  // about 150 MB, FAT32
  params.sectorsPerCluster = 8;
  fatimg::Volume v(params);
  v.AddFile("/SMALL.TXT", fatimg::PatternBytes(1000, 4));
  v.AddFile("/BIG.BIN", std::vector<uint8_t>(120u << 20, 0x5A));
  const std::string image = Dir + "/big.img";
  v.WriteTo(image);
  const std::string saved = Dir + "/saved";

  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_CONFIG_HOME", (Dir + "/cfg").c_str(), 1);
    if (!freopen((Dir + "/err.txt").c_str(), "w", stderr)) _exit(127);
    execl(PELMORE_CLI, PELMORE_CLI, "--images-only", "--image", image.c_str(), "save", "0", "/SMALL.TXT",
          "/BIG.BIN", "--to", saved.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Interrupt once the big file's copy has begun. The small file's copy is a
  // .part too until it is renamed, so only a .part seen after SMALL.TXT exists
  // is the big file's.
  bool begun = false;
  for (int i = 0; i < 20000 && !begun; ++i) {
    std::error_code ec;
    if (fs::exists(saved + "/SMALL.TXT", ec))
      for (auto& e : fs::directory_iterator(saved, ec))
        begun = begun || e.path().extension() == ".part";
    if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(begun) << "the copy was over before it could be interrupted";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(fs::file_size(saved + "/SMALL.TXT"), 1000u);
  for (auto& e : fs::directory_iterator(saved))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(saved + "/BIG.BIN"));
}

TEST_F(HostileImages, NamesWithTabAndNewlineRoundTripThroughTheListing) {
  fatimg::Volume v = Fat16();
  const std::string name = "tab\there\nand line.txt";
  v.AddFile("/" + name, "x");
  const std::string image = Dir + "/names.img";
  v.WriteTo(image);
  const TRun ls = Run(image, {"ls", "0", "/"});
  ASSERT_EQ(ls.Code, 0) << ls.Err;
  std::istringstream rows(ls.Out);
  std::string header, row, extra;
  std::getline(rows, header);
  std::getline(rows, row);
  EXPECT_FALSE(std::getline(rows, extra)) << "one row per entry: " << ls.Out;
  const std::string field = row.substr(0, row.find('\t'));
  EXPECT_EQ(pelmore::UnescapeTSVField(field), "/" + name);
}

}  // namespace
