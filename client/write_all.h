// Writing whole texts to a file descriptor, in as few system calls as the
// descriptor allows.
#pragma once

#include <span>
#include <string_view>

namespace norva::client {

// Writes `pieces` one after the other, as one write where it can (so a line
// made of pieces reaches a pipe or an appended file in one go); retries after
// a signal and after a partial write. False when a write failed or wrote
// nothing; what was written then stays written.
bool write_all(int fd, std::span<const std::string_view> pieces);

}  // namespace norva::client
