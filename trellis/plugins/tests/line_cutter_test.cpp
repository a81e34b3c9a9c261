/*
 * Checks LineCutter, which takes reads of any size and hands out whole lines with their ends kept.
 * It treats LF, CR LF and a lone CR each as one line end, and finish() returns whatever is left
 * without an end. The table traces feeds across read boundaries, above all a CR that ends one read
 * followed by an LF that starts the next: that LF is dropped, because the CR line was already
 * handed out with its read.
 */
#include "trellis/plugins/line_cutter.h"

#include <gtest/gtest.h>

namespace trellis {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> lines;  // the last one as finish() hands it out
};

TEST(LineCutter, CutsAfterEveryLineEndKeepingIt) {
  const Case cases[] = {
      {"nothing", {}, {}},
      {"empty read", {""}, {}},
      {"LF", {"a\nb\n"}, {"a\n", "b\n"}},
      {"CR LF", {"a\r\nb\r\n"}, {"a\r\n", "b\r\n"}},
      {"lone CR", {"a\rb\r"}, {"a\r", "b\r"}},
      {"LF CR is two ends", {"a\n\rb"}, {"a\n", "\r", "b"}},
      {"CR CR LF", {"a\r\r\n"}, {"a\r", "\r\n"}},
      {"empty lines", {"\n\r\n\r"}, {"\n", "\r\n", "\r"}},
      {"last piece without end", {"a\nrest"}, {"a\n", "rest"}},
      {"line over several reads", {"ab", "c", "d\ne"}, {"abcd\n", "e"}},
      {"CR LF split across reads", {"a\r", "\nb"}, {"a\r", "b"}},
      {"only one LF after such a CR goes", {"a\r", "\n\nb"}, {"a\r", "\n", "b"}},
      {"an empty read changes nothing", {"a\r", "", "\nb"}, {"a\r", "b"}},
      {"a CR that ends a read, then another", {"a\r", "\r\n"}, {"a\r", "\r\n"}},
      {"CR then other byte across reads", {"a\r", "b\n"}, {"a\r", "b\n"}},
      {"CR at the very end", {"a\r"}, {"a\r"}},
      {"CR alone, then LF alone", {"\r", "\n"}, {"\r"}},
      {"bytes that are not UTF-8", {"\xff\xfe\n\x80"}, {"\xff\xfe\n", "\x80"}},
      {"NUL bytes", {std::string("a\0b\n", 4)}, {std::string("a\0b\n", 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineCutter cutter;
    std::vector<std::string> lines;
    for (const std::string& read : c.reads) {
      for (std::string& line : cutter.feed(read)) lines.push_back(std::move(line));
    }
    if (auto rest = cutter.finish()) lines.push_back(*rest);
    EXPECT_EQ(lines, c.lines);
  }
}

// A progress line ended by a CR is handed out with its read, not when the
// program next writes (which may be never).
TEST(LineCutter, HandsOutALineEndedByACrWithItsRead) {
  LineCutter cutter;
  EXPECT_EQ(cutter.feed("a\nb\r"), (std::vector<std::string>{"a\n", "b\r"}));
  EXPECT_EQ(cutter.finish(), std::nullopt);
}

}  // namespace
}  // namespace trellis
