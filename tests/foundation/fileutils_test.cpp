// File and folder routines with real files: the UTF-16 and 8-bit forms, failures and their
// messages, copies and moves (also across file systems), folder trees with links, file ages
// and the FileStats timing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/ProcessSetup.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::MessageOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

namespace fs = std::filesystem;

// Folder listings come in no fixed order, so they are sorted before comparing. The order is by
// byte value, which puts "B.XML" before "a.xml".
std::vector<std::string> Sorted(const TWideStrings& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.GetCount(); ++i) items.push_back(list.Get(i));
  std::sort(items.begin(), items.end());
  return items;
}

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This runs before each test of the fixture, so it has to bear being called repeatedly in one
    // process.
    ProcessSetup();
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Names in the test folder other than the test's own files: temporary files left behind.
  std::vector<std::string> Entries() const {
    // The list holds every entry directly in the folder, the test's own files included, so a test
    // compares it with the full set it expects and a leftover shows up as an extra name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // This must stay above dir_, because members are initialised in order of declaration and dir_
  // takes its path from here.
  const TempDir temp_{"fileutils_test"};
  const fs::path dir_ = temp_.Path();
};

TEST_F(FileUtilsTest, Utf16FilesGetOneByteOrderMark) {
  const std::string file = Path("new/sub/t.txt");  // the folders are created
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
  // The third argument chooses between appending (false) and starting over (true). The second call
  // finds a file with content and adds only its text, so the mark is not repeated in the middle.
  EXPECT_TRUE(WriteWideStringToFile(text, file, false, false));
  EXPECT_TRUE(WriteWideStringToFile("b", file, false, false));
  // The length is given because the bytes contain zeros: 2 for the mark, 2 for "a", 2 for the
  // accented letter, 4 for the surrogate pair and 2 for "b" make 12. The literal is split after
  // the mark since "a" and "b" would otherwise be read as further hex digits.
  EXPECT_EQ(ReadFile(file), std::string("\xFF\xFE" "a\0\xE9\0\x3D\xD8\x00\xDE" "b\0", 12));
  EXPECT_EQ(ReadStringFromFile(file), text + "b");

  EXPECT_TRUE(WriteWideStringToFile("c", file, true, false));
  EXPECT_EQ(ReadFile(file), std::string("\xFF\xFE" "c\0", 4));
}

TEST_F(FileUtilsTest, ReadStringFromFileChoosesByByteOrderMark) {
  // Only the mark selects UTF-16. Text that merely looks like it, with a zero after each letter,
  // comes back byte for byte, and a file with nothing but the mark is an empty text.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"\xFF\xFE", ""},
      {std::string("\xFF\xFE" "a\0b", 5), "a"},                // an odd last byte is dropped
      {std::string("a\0b\0", 4), std::string("a\0b\0", 4)},  // no mark: the bytes as they are
      {"plain \xC3\xA9", "plain \xC3\xA9"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_ / "r.txt", c.bytes);
    EXPECT_EQ(ReadStringFromFile(Path("r.txt")), c.text);
  }
  // The file still holds the bytes of the last case.
  EXPECT_EQ(ReadAnsiStringFromFile(Path("r.txt")), "plain \xC3\xA9");
}

TEST_F(FileUtilsTest, ReadFailuresCarryTheirContext) {
  const std::string missing = Path("missing.txt");
  // The routine adds its own line with the file name in front of the original error, separated by
  // CR LF. The two readers word and quote the inner message differently, so each is compared in
  // full.
  EXPECT_EQ(MessageOf([&] { ReadStringFromFile(missing); }),
            "XMLUtils.ReadStringFromFile - FileName=" + missing + "\r\nCannot open file " + missing +
                " No such file or directory");
  EXPECT_EQ(MessageOf([&] { ReadAnsiStringFromFile(missing); }),
            "XMLUtils.ReadAnsiStringFromFile - FileName=" + missing + "\r\nCannot open file \"" + missing +
                "\". No such file or directory");
}

TEST_F(FileUtilsTest, WriteAnsiStringToFileReplacesWholeOrReportsFailure) {
  const std::string file = Path("a.txt");
  // The old content is longer than the new, so a write that did not drop the rest would leave a
  // tail. The unusual mode set next shows that the replaced file keeps its permissions.
  WriteFile(file, "old content that is longer");
  ::chmod(file.c_str(), 0640);
  EXPECT_TRUE(WriteAnsiStringToFile("new \xC3\xA9", file));
  EXPECT_EQ(ReadFile(file), "new \xC3\xA9");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.txt"});  // no temporary file left

  // A folder that cannot exist (its parent is a file): the failure reaches the caller.
  const std::string impossible = Path("a.txt/sub/b.txt");
  TXMLLogger logger;
  logger.DefaultEnabled = true;
  std::vector<std::string> lines;
  // The line is recorded first; the exception then stops the logger before it goes on to write.
  logger.OnLog = [&](const std::string& line) {
    lines.push_back(line);
    throw Exception("keep it off the disk");
  };
  // The global pointer now refers to a local object, so it has to be put back before this test can
  // return. That is why the ASSERT, which leaves the function on failure, comes only after the
  // restore.
  TXMLLogger* previous = Logger.exchange(&logger);
  LogEnabled = true;
  LogErrorEnabled = true;
  // Without the third argument a failure gives false and a single log line; with true, as further
  // below, it is thrown.
  EXPECT_FALSE(WriteAnsiStringToFile("x", impossible));
  LogErrorEnabled = false;
  LogEnabled = false;
  Logger = previous;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" XMLUtils 1 WriteAnsiStringToFile - Cannot write file " + impossible + " - Cannot create file"),
            std::string::npos)
      << lines[0];

  EXPECT_THROW(WriteAnsiStringToFile("x", impossible, true), Exception);
  // WriteStringToFile throws in both of its modes. Only the start of the message is compared,
  // because the text after it depends on the failure reported by the system.
  EXPECT_EQ(MessageOf([&] { WriteStringToFile("x", impossible, false); })
                .rfind("XMLUtils.WriteStringToFile - FileName=" + impossible + "\r\nCannot create file ", 0),
            0u);
  EXPECT_EQ(MessageOf([&] { WriteStringToFile("x", impossible, true); })
                .rfind("XMLUtils.WriteStringToFile - FileName=" + impossible + "\r\nCannot create file ", 0),
            0u);
  EXPECT_FALSE(WriteWideStringToFile("x", impossible, false, false));
}

TEST_F(FileUtilsTest, WriteXMLToFileEncodesLatin9WithOneDeclaration) {
  const std::string file = Path("d.xml");
  // The declaration in the input is replaced rather than preceded by another, as a second one
  // would make the file unreadable.
  WriteXMLToFile("<?xml version=\"1.0\"?><a/>", file);
  EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a/>");

  // e-acute and the euro sign exist in Latin-9; the quotation mark becomes a reference, also
  // inside CDATA, where the section is closed around it.
  const std::string text = "\xC3\xA9\xE2\x82\xAC\xE2\x80\x9C";
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a t=\"" + text + "\">" + text +
                          "<![CDATA[<" + text + "]]></a>";
  WriteXMLToFile(xml, file);
  // References have no meaning inside CDATA, so the section ends before the quotation mark and a
  // new one opens after it, here empty. In Latin-9 the accented letter is byte E9 and the euro
  // sign A4.
  EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\n<a t=\"\xE9\xA4&#8220;\">\xE9\xA4&#8220;"
                             "<![CDATA[<\xE9\xA4]]>&#8220;<![CDATA[]]></a>");

  // A reader of the file gets the original text back.
  xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
  // The test has to stop here when the file does not parse, since the calls below use the
  // document's root.
  ASSERT_NE(doc, nullptr);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlChar* content = xmlNodeGetContent(root);
  xmlChar* attribute = xmlGetProp(root, BAD_CAST "t");
  // The content joins the text, both CDATA sections and the resolved references, so the split
  // section reads as one piece again: the text, "<", and the text once more.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(content)), text + "<" + text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(attribute)), text);
  // libxml2 hands out both strings as copies owned by the caller, so they are freed apart from the
  // document.
  xmlFree(content);
  xmlFree(attribute);
  xmlFreeDoc(doc);

  // What would not parse back is refused before anything is written; forbidden characters are replaced.
  const std::string bad = Path("bad.xml");
  EXPECT_THROW(WriteXMLToFile("<a><b></a>", bad), Exception);
  EXPECT_FALSE(std::filesystem::exists(bad));
  // The control character 1 is not allowed in XML 1.0 and becomes U+FFFD. Latin-9 lacks that
  // character too, so it is written as the reference 65533.
  WriteXMLToFile("<a>x\x01y</a>", bad);
  EXPECT_EQ(ReadFile(bad), "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>x&#65533;y</a>");
}

TEST_F(FileUtilsTest, CopyFileChecked) {
  const std::string src = Path("src.txt"), dst = Path("dst.txt");
  WriteFile(src, "source");
  WriteFile(dst, "old");
  // A time well in the past makes the comparison below meaningful: a copy that got the current
  // time would differ from the source.
  const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ::utimensat(AT_FDCWD, src.c_str(), times, 0);
  // The third argument refuses an existing target when true. That refusal is thrown, whereas a
  // missing source only returns false.
  EXPECT_TRUE(CopyFileChecked(src, dst, false));
  EXPECT_EQ(ReadFile(dst), "source");
  EXPECT_EQ(GetFileWriteTime(dst), GetFileWriteTime(src));

  EXPECT_EQ(MessageOf([&] { CopyFileChecked(src, dst, true); }),
            "Cannot copy file " + src + " to " + dst + "\r\nFile exists");
  EXPECT_FALSE(CopyFileChecked(Path("missing"), dst, false));
  EXPECT_TRUE(CopyFileChecked(src, Path("fresh.txt"), true));
}

TEST_F(FileUtilsTest, MoveAndDeleteFileChecked) {
  const std::string a = Path("a.txt"), b = Path("b.txt");
  WriteFile(a, "A");
  WriteFile(b, "B");
  // The third argument allows replacing the target, the fourth turns a failure into an exception.
  // Without permission to replace, both files keep their content.
  EXPECT_FALSE(MoveFileChecked(a, b, false, false));
  EXPECT_EQ(MessageOf([&] { MoveFileChecked(a, b, false, true); }),
            "Cannot move file " + a + " to " + b + "\r\nFile exists");
  EXPECT_EQ(ReadFile(b), "B");
  EXPECT_TRUE(MoveFileChecked(a, b, true, true));
  EXPECT_EQ(ReadFile(b), "A");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(MoveFileChecked(b, a, false, true));

  EXPECT_TRUE(DeleteFileChecked(a, true));
  EXPECT_FALSE(DeleteFileChecked(a, false));
  // The file went with the first delete, so the same call now fails; the fourth line above it
  // shows the quiet form.
  EXPECT_EQ(MessageOf([&] { DeleteFileChecked(a, true); }), "Cannot delete file " + a + "\r\nNo such file or directory");
}

TEST_F(FileUtilsTest, MoveAcrossFileSystemsNeverLosesTheTarget) {
  // The process id keeps parallel runs apart. This folder lies outside the fixture's temporary
  // one, so the test has to remove it itself at the end.
  const fs::path other = fs::path("/dev/shm") / ("fileutils_test_" + std::to_string(::getpid()));
  // Different device numbers prove two file systems. A rename cannot cross them, so the move has
  // to copy the content and then delete the source, and only then does this test exercise that
  // path.
  struct stat here, there;
  if (::stat("/dev/shm", &there) != 0 || ::stat(dir_.c_str(), &here) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  fs::create_directories(other);
  const std::string src = (other / "upload.bin").string(), dst = Path("target.bin");
  WriteFile(src, "new content");
  WriteFile(dst, "old content");

  EXPECT_FALSE(MoveFileChecked(src, dst, false, false));  // not replacing: both stay
  EXPECT_EQ(ReadFile(dst), "old content");
  EXPECT_TRUE(fs::exists(src));

  EXPECT_TRUE(MoveFileChecked(src, dst, true, true));
  EXPECT_EQ(ReadFile(dst), "new content");
  EXPECT_FALSE(fs::exists(src));
  // The copy must not leave a partial or temporary file beside the target.
  EXPECT_EQ(Entries(), std::vector<std::string>{"target.bin"});

  // A source that cannot be read leaves the old target untouched.
  EXPECT_FALSE(MoveFileChecked((other / "missing").string(), dst, true, false));
  EXPECT_EQ(ReadFile(dst), "new content");
  fs::remove_all(other);
}

TEST_F(FileUtilsTest, ListFilesByMaskAndKind) {
  fs::create_directories(dir_ / "Sub");
  fs::create_directories(dir_ / ".hidden_dir");
  for (const char* name : {"a.xml", "B.XML", "noext", ".hidden", "Sub/c.xml"}) WriteFile(dir_ / name, "x");
  TWideStrings list;
  // An entry added beforehand shows that ListFiles appends and does not clear the list.
  list.Add("kept");
  // The mask ignores case, so "B.XML" matches, and subfolders are not searched, so "c.xml" is
  // absent.
  ListFiles(dir_.string(), "*.xml", list, false);
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"B.XML", "a.xml", "kept"}));

  // "*.*" matches any name, even one without a dot or starting with one. The flag lists either
  // files or folders, not both. A folder inside the mask moves the search there, but the results
  // are bare names.
  const struct {
    const char* mask;
    bool folders;
    std::vector<std::string> names;
  } cases[] = {
      {"*.*", false, {".hidden", "B.XML", "a.xml", "noext"}},
      {"*.*", true, {".hidden_dir", "Sub"}},
      {"Sub/*.xml", false, {"c.xml"}},
      {"a.*", false, {"a.xml"}},
  };
  for (const auto& c : cases) {
    TWideStrings found;
    ListFiles(dir_.string(), c.mask, found, c.folders);
    EXPECT_EQ(Sorted(found), c.names) << c.mask << " " << c.folders;
  }
  TWideStrings none;
  // A missing folder, or a file given in place of one, yields no entries and no error.
  ListFiles(Path("missing"), "*.*", none, false);
  ListFiles(Path("a.xml"), "*.*", none, false);
  EXPECT_EQ(none.GetCount(), 0);
}

TEST_F(FileUtilsTest, DeleteDirectoryRemovesLinksWithoutFollowingThem) {
  // This folder stands beside the tree and is reachable from it only through the links made below,
  // so any loss here means that a link was followed.
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside / "deep");
  WriteFile(outside / "keep.txt", "keep");
  WriteFile(outside / "deep/keep.txt", "keep");
  const fs::path tree = dir_ / "tree";
  fs::create_directories(tree / "a/b");
  WriteFile(tree / "f.txt", "x");
  WriteFile(tree / ".hidden", "x");
  WriteFile(tree / "a/b/g.txt", "x");
  fs::create_directory_symlink(outside, tree / "a/linked_dir");
  fs::create_symlink(outside / "keep.txt", tree / "linked_file");

  DeleteDirectory(tree.string(), true);
  // symlink_status looks at the entry itself. A plain exists would follow a link and also report a
  // dangling one as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
  EXPECT_EQ(ReadFile(outside / "deep/keep.txt"), "keep");

  // A link named as the folder itself is removed, and what it points to stays.
  fs::create_directory_symlink(outside, dir_ / "link");
  // With its trailing slash the path would resolve to the linked folder, so the slash has to be
  // dropped before the link is examined and removed.
  DeleteDirectory(Path("link/"), true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link")));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  // A folder that does not exist is accepted without an exception.
  DeleteDirectory(Path("missing"), true);
}

TEST_F(FileUtilsTest, FileWriteTime) {
  const std::string file = Path("t.dat");
  WriteFile(file, "x");
  // The half second checks that the fraction of the time stamp survives.
  const timespec times[2] = {{1'700'000'000, 500'000'000}, {1'700'000'000, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // File times count steps of 100 ns from 1601, which lies 11,644,473,600 seconds before 1970, so
  // the half second adds 5,000,000 steps. The conversion below turns this into days since
  // 1899-12-30.
  const std::int64_t expected = (1'700'000'000LL + 11'644'473'600LL) * 10'000'000 + 5'000'000;
  EXPECT_EQ(GetFileWriteTime(file), expected);
  // A mask stands for the file it matches, here the only one. No match gives -1, as a missing file
  // does, and a folder has a time too.
  EXPECT_EQ(GetFileWriteTime(Path("*.dat")), expected);
  EXPECT_EQ(GetFileWriteTime(Path("missing.dat")), -1);
  EXPECT_EQ(GetFileWriteTime(Path("*.none")), -1);
  EXPECT_GT(GetFileWriteTime(dir_.string()), 0);
  // 2023-11-14 22:13:20.500 UTC
  EXPECT_NEAR(FileTimeToDateTime(expected), 45244.0 + (22 * 3600 + 13 * 60 + 20.5) / 86400.0, 1e-9);
}

TEST_F(FileUtilsTest, RoutinesTimeThemselvesIntoFileStats) {
  TStats* stats = FileStats.load();
  ASSERT_NE(stats, nullptr);
  const std::string file = Path("s.txt");
  // The counter is shared by the whole process, so only the difference counts. One write, two for
  // the read, one time query and one delete make 5.
  const int before = stats->Read().Count;
  WriteAnsiStringToFile("x", file);
  ReadStringFromFile(file);  // the 8-bit branch counts its nested read as well
  GetFileWriteTime(file);
  DeleteFileChecked(file, false);
  EXPECT_EQ(stats->Read().Count - before, 5);

  StatsEnabled = false;
  WriteAnsiStringToFile("x", file);
  StatsEnabled = true;
  // With no statistics object the routine must still do its work. The pointer is put back before
  // the last checks, as later code times itself through it.
  TStats* saved = FileStats.exchange(nullptr);
  EXPECT_TRUE(WriteAnsiStringToFile("y", file));
  FileStats = saved;
  // Neither the disabled write nor the one without an object was counted, so the difference is
  // still 5.
  EXPECT_EQ(stats->Read().Count - before, 5);
  EXPECT_EQ(ReadFile(file), "y");
}

}  // namespace
}  // namespace voxa
