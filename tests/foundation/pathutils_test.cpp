// Path routines: joining, splitting, resolving, the program's folder, unique names, and the
// confinement of names built from outside data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/PathUtils.h"
#include "foundation/ProcessSetup.h"
#include "foundation/WideStrings.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;

// Copies the list into a vector, which EXPECT_EQ can compare and print as a whole.
std::vector<std::string> Items(const TWideStrings& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.GetCount(); ++i) items.push_back(list.Get(i));
  return items;
}

TEST(PathUtils, PathCombine) {
  const struct {
    const char* dir;
    const char* name;
    // Alone decides whether the result ends in a slash: "b/" loses its own when this is false. Two
    // empty parts stay empty even when it is true.
    bool trailing;
    const char* result;
  } cases[] = {
      {"/a", "b", false, "/a/b"},          {"/a", "b", true, "/a/b/"},      {"/a/", "b/", false, "/a/b"},
      {"/a/", "b/", true, "/a/b/"},        {"", "", false, ""},             {"", "", true, ""},
      {"", "/b", false, "b"},              {"/a/", "//b", false, "/a//b"},  {"\\a\\", "\\b\\c", false, "/a/b/c"},
      {"/a", "", true, "/a/"},             {"/a/", "", false, "/a"},
  };
  // Backslashes turn into slashes, and at the joint one separator is taken from either side, so
  // "/a/" and "//b" still give "/a//b". An empty folder adds no slash, which keeps "/b" from
  // becoming a path at the root.
  for (const auto& c : cases)
    EXPECT_EQ(PathCombine(c.dir, c.name, c.trailing), c.result) << c.dir << " + " << c.name << " " << c.trailing;
  EXPECT_EQ(PathCombineN({"/app", "styles/", "x.xsl"}, false), "/app/styles/x.xsl");
  EXPECT_EQ(PathCombineN({"/app", "data", "sub"}, true), "/app/data/sub/");
}

TEST(PathUtils, SplitPathAndResolveRelativePath) {
  TWideStrings parts;
  std::string dir;
  // Parts keep their slashes and the root is a part of its own; `dir` is the parts joined without
  // the file name.
  SplitPath("/a/b/f.xml", parts, dir);
  EXPECT_EQ(Items(parts), (std::vector<std::string>{"/", "a/", "b/", "f.xml"}));
  EXPECT_EQ(dir, "/a/b/");
  // The same variables are reused, so the calls must replace the old contents and not add to them.
  SplitPath("f.xml", parts, dir);
  EXPECT_EQ(Items(parts), (std::vector<std::string>{"f.xml"}));
  EXPECT_EQ(dir, "");
  // The three parts left by this call are the base of the table below, so it has to stay the last
  // split.
  SplitPath("\\a\\b\\", parts, dir);
  EXPECT_EQ(Items(parts), (std::vector<std::string>{"/", "a/", "b/"}));
  EXPECT_EQ(dir, "/a/b/");

  const struct {
    const char* path;
    const char* result;
  } cases[] = {
      {"../x.xsl", "/a/x.xsl"},       {"..\\x.xsl", "/a/x.xsl"}, {"sub/x.xsl", "/a/b/sub/x.xsl"},
      {"../../x.xsl", "/x.xsl"},      {"../../../../x.xsl", "x.xsl"},
  };
  // Each ".." drops one part from the end: "../x.xsl" removes "b/" and gives "/a/x.xsl". Four of
  // them use up all three parts, the root included, and leave a relative name.
  for (const auto& c : cases) EXPECT_EQ(ResolveRelativePath(c.path, parts), c.result) << c.path;
}

TEST(PathUtils, ExpandPathAndIsRelativePath) {
  const struct {
    const char* path;
    // Only a leading forward slash makes a path absolute; a leading backslash or a drive letter
    // counts as relative.
    bool relative;
    const char* expanded;  // against "/app"
  } cases[] = {
      {"sub/x.xsl", true, "/app/sub/x.xsl"}, {"sub\\x.xsl", true, "/app/sub/x.xsl"},
      {"/d/x.xsl", false, "/d/x.xsl"},       {"\\x.xsl", true, "/app/x.xsl"},
      {"D:/x.xsl", true, "/app/D:/x.xsl"},   {"", true, "/app"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRelativePath(c.path), c.relative) << c.path;
    EXPECT_EQ(ExpandPath(c.path, "/app"), c.expanded) << c.path;
  }
}

TEST(PathUtils, ModulePathIsTheProgramsFolder) {
  // Resolves the link that Linux keeps to the running program, which gives an independent value to
  // compare with.
  const std::string exe = fs::canonical("/proc/self/exe").string();
  EXPECT_EQ(GetModuleFileNameCached(), exe);
  EXPECT_EQ(GetModulePath(), fs::path(exe).parent_path().string() + "/");
}

TEST(PathUtils, UniqueTimeFileNameFromTheClockBase) {
  ProcessSetup();
  const std::string dated = UniqueTimeFileName("yyyymmdd", ".log");
  // The \1 demands that the file name repeat the eight digits of its folder.
  EXPECT_TRUE(std::regex_match(dated, std::regex(R"((\d{8})/\1\.\d{6}\.\d{3}\d{1,3}\.log)"))) << dated;
  const std::string plain = UniqueTimeFileName("", ".xml");
  // An empty folder format gives a bare file name without any slash.
  EXPECT_TRUE(std::regex_match(plain, std::regex(R"(\d{8}\.\d{6}\.\d{3}\d{1,3}\.xml)"))) << plain;
}

TEST(PathUtils, NamesFromOutsideDataStayInTheirFolder) {
  const fs::path root = fs::temp_directory_path() / ("pathutils_test_" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left; creating a link that
  // already exists would throw.
  fs::remove_all(root);
  fs::create_directories(root / "base/sub");
  fs::create_directories(root / "outside");
  // One link leads out of the base folder and the next stays within it, so the cases show that the
  // target of a link counts, not its place.
  fs::create_directory_symlink(root / "outside", root / "base/out");
  fs::create_directory_symlink(root / "base/sub", root / "base/in");
  const std::string base = (root / "base").string();

  const struct {
    const char* name;
    const char* result;  // nullptr: refused
  } cases[] = {
      {"a.txt", "a.txt"},       {"sub/a.txt", "sub/a.txt"}, {"sub/../a.txt", "a.txt"}, {"./sub\\a.txt", "sub/a.txt"},
      {"in/a.txt", "in/a.txt"}, {"../a.txt", nullptr},      {"/etc/passwd", nullptr},  {"\\etc\\passwd", nullptr},
      {"sub/../../x", nullptr}, {"", nullptr},              {".", nullptr},            {"out/a.txt", nullptr},
  };
  for (const auto& c : cases) {
    if (c.result)
      EXPECT_EQ(ConfinedPathCombine(base, c.name), base + "/" + c.result) << c.name;
    else
      EXPECT_THROW(ConfinedPathCombine(base, c.name), Exception) << c.name;
  }
  // The path need not exist; "new" is never created.
  EXPECT_TRUE(IsPathInside(base, base + "/sub/new/file"));
  EXPECT_FALSE(IsPathInside(base, base + "/out/file"));
  // "basement" begins with the same letters as "base", so a plain comparison of prefixes would
  // wrongly accept it.
  EXPECT_FALSE(IsPathInside(base, (root / "basement").string()));
  fs::remove_all(root);
}

}  // namespace
}  // namespace voxa
