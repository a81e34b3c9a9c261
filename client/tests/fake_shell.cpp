// Plays the user's login shell for the PATH probe's tests on Windows. Writes
// its arguments, one per line, to the file named by NORVA_FAKE_SHELL_ARGS
// (when set), prints NORVA_FAKE_SHELL_OUTPUT and exits with
// NORVA_FAKE_SHELL_EXIT (0 when unset); with NORVA_FAKE_SHELL_HANG set it
// never ends. NORVA_FAKE_SHELL_WRITE_TO names a handle of the client by its
// number: the shell writes a byte to it, which arrives only when the handle
// was inherited.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (const char* file = std::getenv("NORVA_FAKE_SHELL_ARGS")) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  if (const char* handle = std::getenv("NORVA_FAKE_SHELL_WRITE_TO")) {
    DWORD written = 0;
    ::WriteFile(reinterpret_cast<HANDLE>(std::strtoull(handle, nullptr, 10)), "x", 1, &written,
                nullptr);
  }
  ::_setmode(::_fileno(stdout), _O_BINARY);
  if (const char* output = std::getenv("NORVA_FAKE_SHELL_OUTPUT")) {
    std::fputs(output, stdout);
    std::fflush(stdout);
  }
  if (std::getenv("NORVA_FAKE_SHELL_HANG")) ::Sleep(INFINITE);
  const char* code = std::getenv("NORVA_FAKE_SHELL_EXIT");
  return code ? std::atoi(code) : 0;
}
