/*
 * Implements the line cutter as one growable buffer with three indexes: begin_ for the first byte
 * not yet handed out, scanned_ for where scanning resumes, and filled_ for the end of data. Before
 * each read, space() moves the unreturned tail to the front and grows the buffer. cut() then scans
 * only the new bytes and returns views into the buffer, and feed() and finish() wrap these two
 * with copies.
 */
#include "trellis/plugins/line_cutter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace trellis {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

LineCutter::~LineCutter() { std::free(buffer_); }

std::span<char> LineCutter::space() {
  const std::size_t rest = filled_ - begin_;
  if (begin_ > 0) {
    if (rest > 0) std::memmove(buffer_, buffer_ + begin_, rest);
    // scanned_ moves with the data so that the next cut resumes where the last scan stopped.
    scanned_ -= begin_;
    begin_ = 0;
    filled_ = rest;
  }
  // A line without an end doubles the buffer, so it is moved only a few times.
  if (capacity_ < filled_ + kReadSize) {
    // For example, a 64 KiB buffer holding 60 KiB of an unended line needs 124 KiB and gets 128
    // KiB from the doubling.
    const std::size_t capacity = std::max(capacity_ * 2, filled_ + kReadSize);
    char* grown = static_cast<char*>(std::realloc(buffer_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    buffer_ = grown;
    capacity_ = capacity;
  }
  return {buffer_ + filled_, capacity_ - filled_};
}

std::span<const std::string_view> LineCutter::cut(std::size_t bytes_read) {
  lines_.clear();
  if (bytes_read == 0) return lines_;
  if (after_cr_) {
    after_cr_ = false;
    if (buffer_[filled_] == '\n') {  // the LF of a CR LF that the reads split
      // The LF sits at filled_, the first new byte, so dropping it means shifting the rest of this
      // read left by one.
      std::memmove(buffer_ + filled_, buffer_ + filled_ + 1, bytes_read - 1);
      --bytes_read;
    }
  }
  filled_ += bytes_read;
  std::size_t i = scanned_;
  while (i < filled_) {
    const char c = buffer_[i];
    if (c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    if (c == '\r') {
      if (next == filled_) {
        after_cr_ = true;
      } else if (buffer_[next] == '\n') {
        ++next;
      }
    }
    lines_.emplace_back(buffer_ + begin_, next - begin_);
    begin_ = i = next;
  }
  scanned_ = i;
  return lines_;
}

std::optional<std::string_view> LineCutter::finish_in_place() {
  if (begin_ == filled_) return std::nullopt;
  const std::string_view rest(buffer_ + begin_, filled_ - begin_);
  begin_ = scanned_ = filled_;
  return rest;
}

std::vector<std::string> LineCutter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::span<char> room = space();
    const std::size_t n = std::min(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), n);
    bytes.remove_prefix(n);
    for (std::string_view line : cut(n)) lines.emplace_back(line);
  }
  return lines;
}

std::optional<std::string> LineCutter::finish() {
  if (auto rest = finish_in_place()) return std::string(*rest);
  return std::nullopt;
}

}  // namespace trellis
