// End to end: folders that mtools deleted and whose root entries new files took
// over, and a picture without any entry, reached through the command line's
// Lost/ paths after a lost-data search.
#include <gtest/gtest.h>

#include <regex>

#include "recovery_fixture.h"

using namespace recovery_test;

namespace {

TEST(ToolsLost, OrphanedFoldersKeepLongNamesAndLostPathsReachThem) {
#ifndef PELMORE_CLI
  GTEST_SKIP() << "pelmore-cli is not part of this build";
#else
  if (!fatimg::HaveTool("mkfs.fat") || !fatimg::HaveTool("mcopy")) GTEST_SKIP() << "no dosfstools/mtools";
  TTempDir work;
  const fs::path dir = work.Path;
  const std::string img = (dir / "vol.img").string();
  auto run = [&](std::vector<std::string> argv, int code = 0) {
    const auto r = fatimg::RunTool(argv, {"LC_ALL=C.UTF-8", "MTOOLS_SKIP_CHECK=1", "XDG_CONFIG_HOME=" + work.Path});
    EXPECT_EQ(r.exitCode, code) << argv[0] << " " << (argv.size() > 5 ? argv[5] : "") << ": " << r.output;
    return r.output;
  };
  auto local = [&](const std::string& name, const std::vector<uint8_t>& content) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path;
  };
  run({"mkfs.fat", "-C", "-F", "16", "-s", "4", img, "32768"});
  run({"mcopy", "-i", img, local("keep", fatimg::PatternBytes(9000, 9)), "::/KEEP.BIN"});
  run({"mmd", "-i", img, "::/TRIP", "::/TRIP2"});
  // The same long name in both folders, with different content.
  const auto first = fatimg::PatternBytes(5000, 1), second = fatimg::PatternBytes(6000, 2);
  run({"mcopy", "-i", img, local("a", first), "::/TRIP/Beach at sunset.jpeg"});
  run({"mcopy", "-i", img, local("b", second), "::/TRIP2/Beach at sunset.jpeg"});
  run({"mdeltree", "-i", img, "::/TRIP", "::/TRIP2"});
  // Empty files take the folders' root slots and no cluster.
  run({"mcopy", "-i", img, local("e", {}), "::/NEW1.TXT"});
  run({"mcopy", "-i", img, local("e", {}), "::/NEW2.TXT"});
  // A picture that no entry names, in a free cluster far behind the files.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                               0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0};
  for (int i = 0; i < 7000; ++i) jpeg.push_back(static_cast<uint8_t>(i % 251));
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t boot[24] = {};
    f.read(reinterpret_cast<char*>(boot), sizeof boot);
    // Cluster 5000: behind the reserved sectors, the FATs and the root folder.
    const uint32_t reserved = boot[14] | boot[15] << 8, fatSectors = boot[22] | boot[23] << 8;
    const uint32_t rootSectors = (boot[17] | boot[18] << 8) * 32u / 512u;
    const uint64_t dataStart = (reserved + boot[16] * fatSectors + rootSectors) * 512ull;
    f.seekp(static_cast<std::streamoff>(dataStart + (5000ull - 2) * boot[13] * 512));
    f.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    const std::vector<char> junk(3000, 0x5A);
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const std::vector<std::string> cli = {PELMORE_CLI, "--images-only", "--image", img};
  auto with = [&](std::vector<std::string> args) {
    std::vector<std::string> all = cli;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };

  // Both folders are lost folders; the picture is cut to its size; nothing has a date.
  const std::string found = run(with({"find-lost", "0"}));
  const std::regex folder("Lost/(cluster [0-9]+)\t-\t-\t[0-9]+\t-\tdir\n");
  std::vector<std::string> folders;
  for (auto it = std::sregex_iterator(found.begin(), found.end(), folder); it != std::sregex_iterator(); ++it)
    folders.push_back((*it)[1]);
  ASSERT_EQ(folders.size(), 2u) << found;
  std::smatch picture;
  ASSERT_TRUE(std::regex_search(found, picture, std::regex("Lost/(cluster [0-9]+\\.JPG)\t([0-9]+)\t-\t"))) << found;
  EXPECT_EQ(picture[2], std::to_string(jpeg.size()));

  // ls and cat reach them (a search runs first); the listing keeps the long name.
  const std::string listed = run(with({"ls", "0", "Lost/" + folders[0]}));
  EXPECT_NE(listed.find("/Lost/" + folders[0] + "/Beach at sunset.jpeg\t5000\t"), std::string::npos) << listed;
  EXPECT_EQ(run(with({"cat", "0", "Lost/" + std::string(picture[1])})), std::string(jpeg.begin(), jpeg.end()));

  // find lists lost items only after a search in the same call, and says so.
  EXPECT_NE(run({PELMORE_CLI, "find", "--help"}).find("find-lost 0 then find 0 PATTERN"), std::string::npos);
  EXPECT_EQ(run(with({"find", "0", "sunset"})).find("Lost/"), std::string::npos);
  const std::string both = run(with({"find-lost", "0", "then", "find", "0", "sunset"}));
  EXPECT_NE(both.find("Lost/" + folders[0] + "/Beach at sunset.jpeg"), std::string::npos) << both;
  EXPECT_NE(both.find("Lost/" + folders[1] + "/Beach at sunset.jpeg"), std::string::npos) << both;

  // Saved together, the two files of the same name land apart and intact.
  const fs::path out = dir / "out";
  run(with({"save", "0", "Lost", "--to", out.string()}));
  EXPECT_EQ(ReadFile(out / "Lost" / folders[0] / "Beach at sunset.jpeg"), first);
  EXPECT_EQ(ReadFile(out / "Lost" / folders[1] / "Beach at sunset.jpeg"), second);
  EXPECT_EQ(ReadFile(out / "Lost" / std::string(picture[1])), jpeg);
#endif
}

}  // namespace
