// Files: the home directory, folders, whole-file reads and writes, and a
// write cut short by a crash.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "os/files.h"
#include "vtos.h"

namespace {

namespace fs = std::filesystem;
using os::files::Write;

std::vector<uint8_t> bytesOf(const std::string &text) { return {text.begin(), text.end()}; }

// Each test starts with an empty folder: SetUp makes it and TearDown removes it with all its
// contents. The process id in the name keeps test processes that run at the same time out of each
// other's folders.
class Files : public testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vt-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const std::string &name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(Files, TheHomeDirectoryIsHome) {
  setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(os::files::homeDirectory(), dir.string());
  // With the variable gone the path has to come from somewhere else, so the test asks only that it
  // is not empty.
  unsetenv("HOME");
  EXPECT_FALSE(os::files::homeDirectory().empty());
}

TEST_F(Files, FoldersAreMadeWithOrWithoutTheFoldersAbove) {
  // Without the flag the missing folders above make the call fail, and it must not leave the first
  // of them behind.
  EXPECT_FALSE(os::files::createDirectory(at("a/b/c"), false));
  EXPECT_FALSE(os::files::fileExists(at("a")));
  EXPECT_TRUE(os::files::createDirectory(at("a/b/c"), true));
  EXPECT_TRUE(os::files::createDirectory(at("a/b/c"), true)); // already there
  EXPECT_TRUE(fs::is_directory(at("a/b/c")));
  // The temporary stream closes at the end of the statement, so the file exists before the next
  // call. A plain file cannot hold a folder, not even when the folders above may be made.
  std::ofstream(at("file")) << "x";
  EXPECT_FALSE(os::files::createDirectory(at("file/sub"), true));
}

TEST_F(Files, WholeFilesRoundTripBothWays) {
  std::vector<uint8_t> big(300000);
  // The cast keeps the low byte, so the values pass through all 256 before they repeat: index 36
  // gives 252, index 37 gives 259 - 256 = 3.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  for (Write how : {Write::InPlace, Write::Atomically}) {
    auto path = at(how == Write::InPlace ? "plain" : "atomic");
    ASSERT_TRUE(os::files::writeFile(path, bytesOf("a longer first text"), how));
    // The second text is shorter on purpose. A write that did not cut the file would leave
    // "shortger first text".
    ASSERT_TRUE(os::files::writeFile(path, bytesOf("short"), how));
    EXPECT_EQ(os::files::readFile(path), bytesOf("short"));
    ASSERT_TRUE(os::files::writeFile(path, big, how));
    EXPECT_EQ(os::files::readFile(path), big);
    // An empty file reads back as an empty vector, which is a success and differs from the empty
    // result for a missing file.
    ASSERT_TRUE(os::files::writeFile(path, {}, how));
    EXPECT_EQ(os::files::readFile(path), std::vector<uint8_t>{});
  }
  // Nothing but the two files is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(Files, MissingFilesAndFoldersFailWithoutEffect) {
  EXPECT_FALSE(os::files::readFile(at("none")));
  EXPECT_FALSE(os::files::readFile(dir.string()));
  // Neither way of writing makes the missing folder, which the check for "none" below confirms.
  EXPECT_FALSE(os::files::writeFile(at("none/x"), bytesOf("x")));
  EXPECT_FALSE(os::files::writeFile(at("none/x"), bytesOf("x"), Write::Atomically));
  EXPECT_FALSE(os::files::fileExists(at("none")));
  EXPECT_FALSE(os::files::removeItem(at("none")));
  std::ofstream(at("f")) << "x";
  EXPECT_TRUE(os::files::removeItem(at("f")));
  EXPECT_FALSE(os::files::fileExists(at("f")));
}

TEST_F(Files, ATemporaryFileThatACrashLeftIsWrittenOver) {
  // The leftover bears the target's name with a dot before it and .tmp after it. It is longer than
  // the new content, so bytes kept from it would show in the result.
  std::ofstream(at(".restore.json.tmp")) << "left by a crash, longer than what follows";
  ASSERT_TRUE(os::files::writeFile(at("restore.json"), bytesOf("{}"), Write::Atomically));
  EXPECT_EQ(os::files::readFile(at("restore.json")), bytesOf("{}"));
  EXPECT_FALSE(os::files::fileExists(at(".restore.json.tmp")));
}

// A child process writes with a crash fault on and is killed there; the file
// then holds the old bytes or the new ones (atomically), never a mix.
TEST_F(Files, AWriteKilledAtEachStepLeavesTheOldOrTheNewFile) {
  struct Case {
    const char *fault;
    Write how;
    const char *expected;
  };
  const std::string oldText = "the old content", newText = "the new content, longer";
  // An atomic write killed before or during the writing leaves the old text, and one killed after
  // it the new text. The write in place has no such protection and leaves a torn file.
  for (Case c : {Case{"files.killBeforeWrite", Write::Atomically, "old"},
                 Case{"files.killMidWrite", Write::Atomically, "old"},
                 Case{"files.killAfterWrite", Write::Atomically, "new"},
                 Case{"files.killMidWrite", Write::InPlace, "torn"}}) {
    auto path = at("f.json");
    // The cases share one path, so each starts by putting the old text back over what the killed
    // child left.
    ASSERT_TRUE(os::files::writeFile(path, bytesOf(oldText)));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Set after the fork, the fault is on in the child's copy of the process only, and the
      // parent can go on writing.
      vtos_fault(c.fault, 1, 0);
      os::files::writeFile(path, bytesOf(newText), c.how);
      // Reached only if the fault did not kill the child; the parent then sees a normal exit and
      // fails. _Exit also keeps the child from running the rest of the tests.
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.fault;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    auto left = os::files::readFile(path);
    ASSERT_TRUE(left);
    std::string text(left->begin(), left->end());
    // A torn file holds the first half of the new text: 23 characters / 2 = 11, which is "the new
    // con".
    std::string expected = std::string(c.expected) == "old"   ? oldText
                           : std::string(c.expected) == "new" ? newText
                                                              : newText.substr(0, newText.size() / 2);
    EXPECT_EQ(text, expected) << c.fault;
  }
}

} // namespace
