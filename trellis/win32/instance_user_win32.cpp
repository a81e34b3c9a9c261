// Who is at the other end of the single-instance pipe, told by the user
// its process runs as.
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <vector>

#include "trellis/win32/instance_pipe.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {

namespace {

struct Owned {
  HANDLE value;
  explicit Owned(HANDLE handle) : value(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (value != nullptr) ::CloseHandle(value);
  }
};

// The user `process` runs as, as a SID in text form.
std::expected<std::wstring, std::string> user_of(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::unexpected(last_error_text());
  const Owned token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.value, TokenUser, nullptr, 0, &size);
  // Freshly allocated memory is aligned for the structure it will hold.
  std::vector<unsigned char> user(size);
  if (!::GetTokenInformation(token.value, TokenUser, user.data(), size, &size))
    return std::unexpected(last_error_text());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text))
    return std::unexpected(last_error_text());
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

}  // namespace

std::expected<std::wstring, std::string> current_user_sid() {
  return user_of(::GetCurrentProcess());
}

std::optional<DWORD> pipe_server_of(HANDLE pipe, std::wstring_view user) {
  ULONG id = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &id)) return std::nullopt;
  const Owned process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (process.value == nullptr) return std::nullopt;
  const auto server_user = user_of(process.value);
  if (!server_user || *server_user != user) return std::nullopt;
  return id;
}

}  // namespace trellis::win32
