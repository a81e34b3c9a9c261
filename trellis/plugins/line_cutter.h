// Cuts a byte stream into lines after LF, CR LF or a lone CR, keeping the
// line end. Fed read by read: a CR that ends one read ends its line at once
// (a progress line such as "50%\r" is not held back until more output
// comes); an LF that then starts the next read belongs to that CR and is
// dropped, so CR LF stays one line end however the reads split it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

class LineCutter {
 public:
  // Takes the bytes of one read; answers the lines they complete, in order.
  std::vector<std::string> feed(std::string_view bytes);
  // End of the stream: the rest, which may lack a line end; nothing when
  // every byte was handed out already.
  std::optional<std::string> finish();

 private:
  std::string pending_;
  bool after_cr_ = false;  // the last read ended with a CR
};

}  // namespace trellis
