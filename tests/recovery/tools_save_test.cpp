// End to end: files that mtools wrote and deleted on a mkfs.fat volume are saved
// by the command line from the deleted view, byte for byte.
#include <gtest/gtest.h>

#include <map>

#include "recovery_fixture.h"

using namespace recovery_test;

namespace {

// One volume type per test instance: fatBits goes to mkfs.fat -F, kib is the size in 1 KiB blocks,
// and label names the instance.
struct Case {
  const char* label;
  const char* fatBits;
  const char* kib;
};

class ToolsSave : public ::testing::TestWithParam<Case> {};

TEST_P(ToolsSave, DeletedContiguousFilesComeBackIdentical) {
#ifndef PELMORE_CLI
  GTEST_SKIP() << "pelmore-cli is not part of this build";
#else
  if (!fatimg::HaveTool("mkfs.fat") || !fatimg::HaveTool("mcopy")) GTEST_SKIP() << "no dosfstools/mtools";
  const Case c = GetParam();
  TTempDir work;
  const fs::path dir = work.Path;
  const std::string img = (dir / "vol.img").string();
  auto run = [&](std::vector<std::string> argv) {
    const auto r = fatimg::RunTool(argv, {"LC_ALL=C.UTF-8", "MTOOLS_SKIP_CHECK=1"});
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
    return r;
  };
  run({"mkfs.fat", "-C", "-F", c.fatBits, img, c.kib});
  run({"mmd", "-i", img, "::/Photos"});

  // On-volume path -> (content, path in the deleted view).
  struct File {
    std::vector<uint8_t> content;
    std::string shown;
  };
  // The key is where mcopy writes the file and shown is where it appears in the deleted view.
  // Short 8.3 names lose their first letter to '_' (notes.txt becomes _otes.txt), while files with
  // long names keep them whole.
  const std::map<std::string, File> files = {
      {"/Holiday in Rome.jpg", {fatimg::PatternBytes(70000, 1), "Holiday in Rome.jpg"}},
      {"/notes.txt", {fatimg::PatternBytes(513, 2), "_otes.txt"}},
      {"/Photos/Beach at dawn.png", {fatimg::PatternBytes(9000, 3), "Photos/Beach at dawn.png"}},
      {"/Photos/IMG_0001.JPG", {fatimg::PatternBytes(4096, 4), "Photos/_MG_0001.JPG"}},
  };
  int n = 0;
  for (const auto& [path, file] : files) {
    // Each source file gets its own local name: src0, src1 and so on.
    const fs::path local = dir / ("src" + std::to_string(n++));
    std::ofstream(local, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.content.data()), static_cast<std::streamsize>(file.content.size()));
    run({"mcopy", "-i", img, local.string(), "::" + path});
  }
  // Every copy is done before any delete, so each file's clusters stay as written.
  for (const auto& [path, file] : files) run({"mdel", "-i", img, "::" + path});

  const fs::path out = dir / "out";
  // The save names the two root files by their deleted-view names and takes the whole Photos
  // folder.
  run({PELMORE_CLI, "--images-only", "--image", img, "save", "0", "/Holiday in Rome.jpg",
                      "/_otes.txt", "/Photos", "--to", out.string(), "--deleted", "--fat", "0"});
  // Folders appear with a trailing '/', so the tree must hold exactly the four files plus Photos/,
  // with nothing extra saved.
  std::set<std::string> expected{"Photos/"};
  for (const auto& [path, file] : files) {
    expected.insert(file.shown);
    EXPECT_EQ(ReadFile(out / file.shown), file.content) << file.shown;
  }
  EXPECT_EQ(Tree(out), expected);

  // The same files through the name search, as its listing prints them.
  const auto found = run({PELMORE_CLI, "--images-only", "--image", img, "find", "0", "beach"});
  EXPECT_NE(found.output.find("path\tsize\tmodified\tcluster\tcondition\ttype\n"), std::string::npos);
  // The lowercase pattern "beach" still finds "Beach at dawn.png", listed under Deleted/ with its
  // exact size.
  EXPECT_NE(found.output.find("Deleted/Photos/Beach at dawn.png\t9000\t"), std::string::npos) << found.output;
#endif
}

// Each instance is named by its label, such as fat16.
INSTANTIATE_TEST_SUITE_P(Types, ToolsSave,
                         ::testing::Values(Case{"fat12", "12", "2000"}, Case{"fat16", "16", "20000"},
                                           Case{"fat32", "32", "40000"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
