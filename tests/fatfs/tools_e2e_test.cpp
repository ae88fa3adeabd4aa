// End to end against tools we did not write: images made by mkfs.fat and filled
// and partly deleted with mtools are listed and read by pelmore-cli.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fixtures/fatimg.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TRun {
  int code = -1;
  std::string out;
  std::string err;
};

TRun Shell(const std::string& command, const fs::path& dir) {
  const fs::path out = dir / "stdout";
  const fs::path err = dir / "stderr";
  const std::string full = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + command + " > " +
                           Quote(out.string()) + " 2> " + Quote(err.string());
  TRun r;
  const int status = std::system(full.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

// The "path" column of an ls listing, folders with a trailing "/".
std::set<std::string> LsPaths(const std::string& listing) {
  std::set<std::string> paths;
  std::istringstream in(listing);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream cols(line);
    for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
    if (f.size() == 6) paths.insert(f[0] + (f[5] == "dir" ? "/" : ""));
  }
  return paths;
}

struct Case {
  const char* name;
  const char* mkfs;  // options of mkfs.fat
  uint32_t kib;
};

class ToolsEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(ToolsEndToEnd, ListsAndReadsWhatMtoolsWrote) {
#ifndef PELMORE_CLI
  GTEST_SKIP() << "pelmore-cli is not part of this build";
#else
  const std::string cli = PELMORE_CLI;
  if (!fs::exists(cli)) GTEST_SKIP() << "pelmore-cli not built";
  if (!fatimg::HaveTool("mkfs.fat") || !fatimg::HaveTool("mcopy")) GTEST_SKIP() << "no dosfstools/mtools";
  const Case c = GetParam();
  const fs::path dir = fs::path(::testing::TempDir()) / (std::string("pelmore_e2e_") + c.name);
  fs::remove_all(dir);
  fs::create_directories(dir / "src");
  const std::string img = (dir / "vol.img").string();
  ASSERT_EQ(Shell("mkfs.fat -C " + std::string(c.mkfs) + " " + Quote(img) + " " +
                      std::to_string(c.kib), dir).code, 0);

  // name on the volume -> content
  std::map<std::string, std::vector<uint8_t>> live;
  std::map<std::string, std::vector<uint8_t>> deleted;  // shown name after deletion
  auto put = [&](const std::string& path, std::vector<uint8_t> data) {
    const fs::path local = dir / "src" / std::to_string(live.size());
    std::ofstream(local, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    ASSERT_EQ(Shell("mcopy -i " + Quote(img) + " " + Quote(local.string()) + " " + Quote("::" + path), dir).code, 0)
        << path;
    live[path] = std::move(data);
  };
  auto mmd = [&](const std::string& path) {
    ASSERT_EQ(Shell("mmd -i " + Quote(img) + " " + Quote("::" + path), dir).code, 0) << path;
  };
  mmd("/Docs");
  mmd("/Docs/Letters 2024");
  mmd("/Tmp");
  mmd("/Tmp/Inner");
  put("/README.TXT", fatimg::PatternBytes(513, 1));
  put("/lower.txt", fatimg::PatternBytes(1, 2));
  put("/empty.dat", {});
  put("/Docs/Ünïcödé naïve résumé.txt", fatimg::PatternBytes(5000, 3));
  put("/Docs/文件 名字.bin", fatimg::PatternBytes(2048, 4));
  put("/Docs/Letters 2024/A letter with a rather long name, version 2.doc", fatimg::PatternBytes(70000, 5));
  put("/Docs/Letters 2024/X.BIN", fatimg::PatternBytes(512, 6));
  put("/Tmp/Inner/in.txt", fatimg::PatternBytes(300, 7));
  put("/Deleted later with a long name.jpg", fatimg::PatternBytes(9000, 8));
  put("/GONE.DAT", fatimg::PatternBytes(1500, 9));
  put("/Docs/Another deleted file.txt", fatimg::PatternBytes(777, 10));
  // Deleted last, so that nothing reuses their clusters.
  for (const auto& [path, shown] : std::vector<std::pair<std::string, std::string>>{
           {"/Deleted later with a long name.jpg", "/Deleted later with a long name.jpg"},
           {"/GONE.DAT", "/_ONE.DAT"},
           {"/Docs/Another deleted file.txt", "/Docs/Another deleted file.txt"}}) {
    ASSERT_EQ(Shell("mdel -i " + Quote(img) + " " + Quote("::" + path), dir).code, 0);
    deleted[shown] = live[path];
    live.erase(path);
  }
  ASSERT_EQ(Shell("mdeltree -i " + Quote(img) + " ::/Tmp", dir).code, 0);
  live.erase("/Tmp/Inner/in.txt");

  const std::string base = Quote(cli) + " --images-only --image " + Quote(img) + " ";
  // The live listing is what mdir lists.
  const TRun mdir = Shell("mdir -i " + Quote(img) + " -/ -b -a ::", dir);
  ASSERT_EQ(mdir.code, 0) << mdir.err;
  std::set<std::string> expected;
  for (const std::string& line : Lines(mdir.out)) expected.insert(line.substr(line.rfind("::") + 2));
  const TRun ls = Shell(base + "ls 0 -r", dir);
  ASSERT_EQ(ls.code, 0) << ls.err;
  EXPECT_EQ(LsPaths(ls.out), expected);

  // Usage errors and missing paths give their exit codes.
  EXPECT_EQ(Shell(base + "cat 0 /README.TXT --fat 9", dir).code, 64);
  EXPECT_EQ(Shell(base + "cat 0 /NO/SUCH.TXT", dir).code, 66);
  EXPECT_EQ(Shell(base + "ls 7", dir).code, 66);
  const TRun hex = Shell(base + "hexdump 0 /lower.txt", dir);
  EXPECT_EQ(hex.code, 0);
  EXPECT_EQ(hex.out.substr(0, 14), "00000000h : " + std::string(1, "0123456789ABCDEF"[live["/lower.txt"][0] >> 4]) +
                                       std::string(1, "0123456789ABCDEF"[live["/lower.txt"][0] & 15]));

  // Every live file reads back as it was copied in.
  for (const auto& [path, data] : live) {
    const TRun cat = Shell(base + "cat 0 " + Quote(path), dir);
    ASSERT_EQ(cat.code, 0) << path << ": " << cat.err;
    EXPECT_TRUE(cat.out == std::string(data.begin(), data.end())) << path;
  }

  // The deleted view shows deleted files under their full long names, and with
  // no FAT (consecutive clusters) they read back whole.
  const TRun lsDeleted = Shell(base + "ls 0 -r --deleted", dir);
  ASSERT_EQ(lsDeleted.code, 0) << lsDeleted.err;
  const auto deletedPaths = LsPaths(lsDeleted.out);
  for (const auto& [path, data] : deleted) {
    EXPECT_TRUE(deletedPaths.count(path)) << path << "\n" << lsDeleted.out;
    const TRun cat = Shell(base + "cat 0 " + Quote(path) + " --fat 0 --deleted", dir);
    ASSERT_EQ(cat.code, 0) << path << ": " << cat.err;
    EXPECT_TRUE(cat.out == std::string(data.begin(), data.end())) << path;
    // Found in the deleted view without --deleted, read without a FAT by default.
    const TRun plain = Shell(base + "cat 0 " + Quote(path), dir);
    EXPECT_TRUE(plain.out == cat.out) << path << ": " << plain.err;
  }
  // The tree mdeltree removed: folders with long names keep them whole, the
  // lower-case 8.3 name shows its marker.
  EXPECT_TRUE(deletedPaths.count("/Tmp/")) << lsDeleted.out;
  EXPECT_TRUE(deletedPaths.count("/Tmp/Inner/_n.txt")) << lsDeleted.out;
  EXPECT_FALSE(deletedPaths.count("/README.TXT")) << "live files are not in the deleted view";
  fs::remove_all(dir);
#endif
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolsEndToEnd,
                         ::testing::Values(Case{"fat12", "-F 12", 1440}, Case{"fat16", "-F 16", 32768},
                                           Case{"fat32", "-F 32 -s 1", 66000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A volume that starts with twenty one-cluster folders (no link among its first
// FAT entries) and holds files fragmented around live ones: the live fragmented
// file reads through the FAT, and every deleted file whose clusters nobody took
// saves byte-identical without a FAT. Files whose first cluster a live file took
// show "overwritten".
TEST(ToolsEndToEndDeleted, FragmentedDeletedFilesSaveWhole) {
#ifndef PELMORE_CLI
  GTEST_SKIP() << "pelmore-cli is not part of this build";
#else
  const std::string cli = PELMORE_CLI;
  if (!fs::exists(cli)) GTEST_SKIP() << "pelmore-cli not built";
  if (!fatimg::HaveTool("mkfs.fat") || !fatimg::HaveTool("mcopy")) GTEST_SKIP() << "no dosfstools/mtools";
  const fs::path dir = fs::path(::testing::TempDir()) / "pelmore_e2e_fragmented";
  fs::remove_all(dir);
  fs::create_directories(dir / "src");
  const std::string img = (dir / "vol.img").string();
  ASSERT_EQ(Shell("mkfs.fat -C -F 16 -s 4 " + Quote(img) + " 65536", dir).code, 0);
  const uint32_t cluster = 2048;
  int serial = 0;
  // Each file a minute younger than the one before, as files written over time are.
  auto put = [&](const std::string& path, const std::vector<uint8_t>& data) {
    const fs::path local = dir / "src" / std::to_string(serial++);
    std::ofstream(local, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    ASSERT_EQ(Shell("touch -d '2024-03-01 10:00:00 +" + std::to_string(serial) + " minutes' " + Quote(local.string()), dir).code, 0);
    ASSERT_EQ(Shell("mcopy -m -i " + Quote(img) + " " + Quote(local.string()) + " " + Quote("::" + path), dir).code, 0)
        << path;
  };
  auto del = [&](const std::string& path) {
    ASSERT_EQ(Shell("mdel -i " + Quote(img) + " " + Quote("::" + path), dir).code, 0) << path;
  };
  for (int k = 0; k < 20; ++k) {
    ASSERT_EQ(Shell("mmd -i " + Quote(img) + " ::/Folder" + std::to_string(k), dir).code, 0);
  }
  // In a folder of their own, so that the new files' records do not take their slots.
  for (int k = 0; k < 10; ++k) put("/Folder0/Small file " + std::to_string(k) + ".bin", fatimg::PatternBytes(cluster, 100 + k));
  for (int k = 1; k < 10; k += 2) del("/Folder0/Small file " + std::to_string(k) + ".bin");
  // Takes the first three gaps: a live file fragmented around live files.
  const auto liveFragmented = fatimg::PatternBytes(3 * cluster - 10, 200);
  put("/Live fragmented.bin", liveFragmented);
  // Takes the last two gaps and three clusters after the small files.
  const auto deletedFragmented = fatimg::PatternBytes(5 * cluster - 300, 201);
  put("/Deleted fragmented.bin", deletedFragmented);
  const auto deletedContiguous = fatimg::PatternBytes(4 * cluster + 1, 202);
  put("/Deleted contiguous.bin", deletedContiguous);
  del("/Deleted fragmented.bin");
  del("/Deleted contiguous.bin");

  const std::string base = Quote(cli) + " --images-only --image " + Quote(img) + " ";
  const TRun live = Shell(base + "cat 0 " + Quote("/Live fragmented.bin"), dir);
  ASSERT_EQ(live.code, 0) << live.err;
  EXPECT_TRUE(live.out == std::string(liveFragmented.begin(), liveFragmented.end()));

  const TRun ls = Shell(base + "ls 0 -r --deleted", dir);
  ASSERT_EQ(ls.code, 0) << ls.err;
  std::map<std::string, std::string> condition;
  {
    std::istringstream in(ls.out);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream cols(line);
      for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
      if (f.size() == 6) condition[f[0]] = f[4];
    }
  }
  EXPECT_EQ(condition["/Deleted fragmented.bin"], "good") << ls.out;
  EXPECT_EQ(condition["/Deleted contiguous.bin"], "good") << ls.out;
  EXPECT_EQ(condition["/Folder0/Small file 1.bin"], "overwritten") << ls.out;
  EXPECT_EQ(condition["/Folder0/Small file 0.bin"], "") << "live files are not in the deleted view";

  const fs::path out = dir / "out";
  const TRun save = Shell(base + "save 0 / --deleted --to " + Quote(out.string()), dir);
  EXPECT_EQ(save.code, 0) << save.err;
  EXPECT_NE(save.err.find("overwritten"), std::string::npos) << save.err;
  EXPECT_TRUE(ReadFile(out / "Deleted fragmented.bin") ==
              std::string(deletedFragmented.begin(), deletedFragmented.end()));
  EXPECT_TRUE(ReadFile(out / "Deleted contiguous.bin") ==
              std::string(deletedContiguous.begin(), deletedContiguous.end()));
  fs::remove_all(dir);
#endif
}

}  // namespace
