/*
 * Exercises real_file_system in a fresh temporary folder per test: it creates, renames, unlinks,
 * appends and changes modes through the seam, then checks the bytes with standard streams and the
 * errors against each platform's own codes.
 */
#include "os/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "os/error_text.h"

namespace {

#ifdef _WIN32
// Windows answers its own system error codes, so a missing folder (3) differs from a missing file
// (2), while POSIX answers ENOENT for both.
constexpr int kExists = 80;   // ERROR_FILE_EXISTS
constexpr int kNoFile = 2;    // ERROR_FILE_NOT_FOUND
constexpr int kNoFolder = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr int kExists = EEXIST;
constexpr int kNoFile = ENOENT;
constexpr int kNoFolder = ENOENT;
#endif

// The error a call answered, or 0 when it succeeded.
template <class T>
int error_of(const std::expected<T, int>& result) {
  return result ? 0 : result.error();
}

class RealFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps runs that share the temp folder apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("os-seam-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Creates `name` with `bytes` through the seam; its path.
  std::filesystem::path create(const std::string& name, std::string_view bytes) {
    const auto path = dir_ / name;
    // O_EXCL makes create fail rather than reuse a file left behind.
    auto fd = fs_.open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    EXPECT_TRUE(fd.has_value()) << os::os_error_text(error_of(fd));
    if (!fd) return path;
    // write may take fewer bytes than given, so the loop drops what was written and writes the
    // rest until none remain.
    while (!bytes.empty()) {
      auto n = fs_.write(*fd, bytes);
      EXPECT_TRUE(n.has_value());
      if (!n) break;
      bytes.remove_prefix(*n);
    }
    EXPECT_TRUE(fs_.fsync(*fd).has_value());
    EXPECT_TRUE(fs_.close(*fd).has_value());
    return path;
  }

  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the NUL and the "\r\n" as written.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  os::FileSystem& fs_ = os::real_file_system();
  std::filesystem::path dir_;
};

// The steps of replacing a file: a new one beside it, renamed over it.
TEST_F(RealFileSystem, WritesAFileAndRenamesItOverAnother) {
  const auto target = create("target", "old");
  // The explicit length of 11 keeps the embedded NUL; built from the bare literal the string would
  // stop at it.
  const auto temp = create("temp", std::string("new\0bytes\r\n", 11));
  auto info = fs_.stat(temp);
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->regular);

  ASSERT_TRUE(fs_.rename(temp, target).has_value());
  EXPECT_EQ(contents(target), std::string("new\0bytes\r\n", 11));
  EXPECT_EQ(error_of(fs_.stat(temp)), kNoFile);
  ASSERT_TRUE(fs_.unlink(target).has_value());
  EXPECT_EQ(error_of(fs_.stat(target)), kNoFile);
}

TEST_F(RealFileSystem, AnswersTheSystemsErrorCode) {
  const auto existing = create("existing", "x");
  EXPECT_EQ(error_of(fs_.open(existing, O_WRONLY | O_CREAT | O_EXCL, 0666)), kExists);
  EXPECT_EQ(error_of(fs_.open(dir_ / "missing" / "file", O_WRONLY | O_CREAT, 0666)), kNoFolder);
  EXPECT_EQ(error_of(fs_.unlink(dir_ / "missing")), kNoFile);
  // A failed rename must leave its target untouched, which the next line checks.
  EXPECT_EQ(error_of(fs_.rename(dir_ / "missing", existing)), kNoFile);
  EXPECT_EQ(contents(existing), "x");
  auto folder = fs_.stat(dir_);
  ASSERT_TRUE(folder.has_value());
  EXPECT_FALSE(folder->regular);
}

// Each write of a file opened to append goes to its end, also one that
// another writer has made longer meanwhile.
TEST_F(RealFileSystem, AppendsAtTheEnd) {
  const struct {
    const char* name;
    int flags;
    const char* written;
  } cases[] = {
      {"write only", O_WRONLY, "old\none\nother\ntwo\n"},
      {"read and write", O_RDWR, "old\none\nother\ntwo\n"},
      {"truncated first", O_WRONLY | O_CREAT | O_TRUNC, "one\nother\ntwo\n"},
  };
  int file = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ++file gives each case its own file, log-1 to log-3, so create's O_EXCL never meets an
    // earlier one.
    const auto path = create("log-" + std::to_string(++file), "old\n");
    auto fd = fs_.open(path, c.flags | O_APPEND, 0666);
    ASSERT_TRUE(fd.has_value()) << os::os_error_text(error_of(fd));
    EXPECT_EQ(fs_.write(*fd, "one\n"), 4u);
    // A second writer appends between the two writes; "two\n" must still land after "other\n".
    std::ofstream(path, std::ios::binary | std::ios::app) << "other\n";
    EXPECT_EQ(fs_.write(*fd, "two\n"), 4u);
    EXPECT_TRUE(fs_.fsync(*fd).has_value());
    ASSERT_TRUE(fs_.close(*fd).has_value());
    EXPECT_EQ(contents(path), c.written);
  }
}

// A kept mode without write permission must make the new file read-only.
TEST_F(RealFileSystem, ChangesTheModeOfAnOpenFile) {
  const auto path = dir_ / "file";
  auto fd = fs_.open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_TRUE(fd.has_value());
  ASSERT_TRUE(fs_.fchmod(*fd, 0444).has_value());
  ASSERT_TRUE(fs_.close(*fd).has_value());
  auto info = fs_.stat(path);
  ASSERT_TRUE(info.has_value());
  // No write bit for owner, group or others may remain.
  EXPECT_EQ(info->mode & 0222, 0u);
  // Gives the owner write permission back before TearDown's remove_all deletes the folder.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

}  // namespace
