#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shellapi.h>

#include "os/error_text.h"
#include "trellis/platform.h"
#include "trellis/win32/wide.h"

namespace trellis {

std::expected<void, std::string> open_with_default_handler(const std::string& url) {
  // ShellExecute may start COM servers of shell extensions on this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      nullptr, L"open", win32::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  const DWORD error = ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (result > 32) return {};
  // Values up to 32 are the old error codes; the thread's last error says more.
  return std::unexpected(os::os_error_text(
      static_cast<int>(error != ERROR_SUCCESS ? error : static_cast<DWORD>(result))));
}

}  // namespace trellis
