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

// Writes `pieces` to the process's standard error as they are, each LF one
// byte (a C stream there is in text mode on Windows, which writes CR LF); a
// failed write, or a process without standard error, loses them.
void write_to_stderr(std::span<const std::string_view> pieces);
void write_text_to_stderr(std::string_view text);

}  // namespace norva::client
