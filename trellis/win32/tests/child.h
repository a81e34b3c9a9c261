// The test program doubles as the child of its own tests. As a sidecar (no
// arguments) it acts on TRELLIS_CHILD; with arguments on "--instance",
// "--client" or "--await-release". See child.cpp.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellis::win32::testing {

// Exit code of an "--await-release" child that was released.
constexpr int kReleasedExitCode = 42;

// Runs the child's part when this start is one; answers its exit code.
std::optional<int> run_child(int argc, char** argv);

std::filesystem::path self_path();

// A child started with arguments and its standard output as a pipe.
class Child {
 public:
  Child(const std::vector<std::wstring>& args, const std::filesystem::path& cwd = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return process_ != nullptr; }
  HANDLE process() const { return process_; }
  // The next line of its output without the line end; nothing at the end.
  std::optional<std::string> read_line();
  // Waits for its end; its exit code.
  DWORD wait();

 private:
  HANDLE process_ = nullptr, out_ = nullptr;
  std::string buffer_;
};

// The first top-level window of this process, shown or not, that `pick`
// takes; null when there is none.
HWND find_own_window(const std::function<bool(HWND)>& pick);

// The first visible top-level window of this process with `class_name` that
// `pick` takes (any, without one), waited for until `seconds` have passed.
HWND await_window(const wchar_t* class_name, int seconds = 60,
                  const std::function<bool(HWND)>& pick = {});

}  // namespace trellis::win32::testing
