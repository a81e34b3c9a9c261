// Cuts a byte stream into lines after LF, CR LF or a lone CR, keeping the
// line end. Fed read by read: a CR that ends one read is held until the next
// read (or the end) tells whether an LF follows it.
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
};

}  // namespace trellis
