// Cuts a byte stream into lines after LF, CR LF or a lone CR, keeping the
// line end. Fed read by read: a CR that ends one read ends its line at once
// (a progress line such as "50%\r" is not held back until more output
// comes); an LF that then starts the next read belongs to that CR and is
// dropped, so CR LF stays one line end however the reads split it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

class LineCutter {
 public:
  LineCutter() = default;
  LineCutter(const LineCutter&) = delete;
  LineCutter& operator=(const LineCutter&) = delete;
  ~LineCutter();

  // Cutting in place, without a copy or an allocation per line: read into
  // space(), then cut() the bytes read. The lines are views into the
  // cutter's own buffer, valid until the next call of space() or a finish.
  std::span<char> space();
  std::span<const std::string_view> cut(std::size_t bytes_read);
  // End of the stream: the rest, which may lack a line end, as a view as
  // above; nothing when every byte was handed out already.
  std::optional<std::string_view> finish_in_place();

  // The same for bytes read elsewhere: answers the lines they complete.
  std::vector<std::string> feed(std::string_view bytes);
  std::optional<std::string> finish();

 private:
  // Grown with realloc: a long line is moved by the system's page mapping,
  // not copied, and room not yet read into costs no memory.
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // start of the line not yet handed out
  std::size_t scanned_ = 0;  // no line end before this
  std::size_t filled_ = 0;
  bool after_cr_ = false;  // the last read ended with a CR
  std::vector<std::string_view> lines_;
};

}  // namespace trellis
