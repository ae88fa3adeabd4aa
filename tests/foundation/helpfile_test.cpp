/*
 * Tests the help-page lookup. HelpIndexCandidates turns a program folder into an ordered list of
 * absolute paths: the installed prefix's share/doc page, then a help folder beside the program,
 * then any compiled-in source-tree page. FindHelpIndex returns the first of these that exists, or
 * an empty string. The fixture creates a temporary tree holding prefix/bin. Because one test
 * changes the working folder, the fixture restores it before the tree is deleted.
 */
#include "foundation/helpfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pelmore {
namespace {

namespace fs = std::filesystem;

class HelpLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "helpXXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl names the created folder afterwards; the
    // assertion stops SetUp if creation fails.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
    fs::create_directories(Dir + "/prefix/bin");
    // Saved because a test changes into Dir/cwd; TearDown must change back before remove_all, or
    // the process would sit in a deleted folder.
    Old = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(Old);
    fs::remove_all(Dir);
  }
  // Creates any missing parent folders, then writes a small page, so that the path counts as
  // existing for FindHelpIndex.
  void Touch(const std::string& rel) {
    fs::create_directories(fs::path(Dir + "/" + rel).parent_path());
    std::ofstream(Dir + "/" + rel) << "<html></html>";
  }
  std::string Dir;
  fs::path Old;
};

TEST_F(HelpLookup, InstalledThenBuildTreeThenSourceTree) {
  const std::string bin = Dir + "/prefix/bin";
  const std::string installed = Dir + "/prefix/share/doc/pelmore/help/index.html";
  const std::string beside = bin + "/help/index.html";
  // With bin = Dir/prefix/bin, the first candidate goes up to prefix and appends
  // share/doc/pelmore/help/index.html.
  const std::vector<std::string> c = HelpIndexCandidates(bin);
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[0], installed);
  EXPECT_EQ(c[1], beside);
  // A trailing slash names the same folder.
  EXPECT_EQ(HelpIndexCandidates(bin + "/")[0], installed);

  // The current folder holds pages in every place a relative lookup would try:
  // none of them may be taken.
  Touch("cwd/docs/help/index.html");
  Touch("cwd/help/index.html");
  Touch("cwd/index.html");
  fs::current_path(Dir + "/cwd");
  // The third candidate exists only if a source-tree page was compiled in; FindHelpIndex may
  // return it only when that file is present, otherwise it returns empty.
  const std::string source = c.size() > 2 ? c[2] : "";
  EXPECT_EQ(FindHelpIndex(bin), fs::exists(source) ? source : "");
  EXPECT_EQ(HelpIndexCandidates("bin").size(), c.size() - 2);  // relative program folder: ignored

  // Each newly created page outranks the ones found before it, which shows the priority order.
  Touch("prefix/bin/help/index.html");
  EXPECT_EQ(FindHelpIndex(bin), beside);
  Touch("prefix/share/doc/pelmore/help/index.html");
  EXPECT_EQ(FindHelpIndex(bin), installed);
}

TEST_F(HelpLookup, SourceTreePagesExistAndProgramFolderIsKnown) {
  // The compiled-in fallback names this tree's help, which must be there.
  const char* src = std::getenv("PELMORE_SOURCE_DIR");
  if (src) {
    // With an empty program folder, only the compiled-in candidate remains; both sides are
    // normalised because the paths may differ only in dots or separators.
    const std::vector<std::string> c = HelpIndexCandidates("");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(fs::path(c[0]).lexically_normal(), (fs::path(src) / "docs/help/index.html").lexically_normal());
    EXPECT_TRUE(fs::is_regular_file(c[0]));
  }
  EXPECT_FALSE(ExecutableDir().empty());
  EXPECT_TRUE(fs::is_directory(ExecutableDir()));
}

}  // namespace
}  // namespace pelmore
