#include <windows.h>
// After windows.h.
#include <shobjidl.h>

#include "os/error_text.h"
#include "trellis/win32/dialogs.h"
#include "trellis/win32/wide.h"

namespace trellis::win32 {

namespace {

// COM for the calling thread, as long as the dialog needs it.
struct ComScope {
  HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComScope() {
    if (SUCCEEDED(result)) ::CoUninitialize();
  }
};

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
};

}  // namespace

bool message_box(const std::string& title, const std::string& text, MessageButtons buttons) {
  const UINT type = MB_ICONINFORMATION | MB_SETFOREGROUND |
                    (buttons == MessageButtons::OkCancel ? MB_OKCANCEL : MB_OK);
  return ::MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), type) == IDOK;
}

std::optional<std::filesystem::path> save_file_dialog(const std::string& proposed_name,
                                                      std::string* error) {
  auto fail = [&](HRESULT result) -> std::optional<std::filesystem::path> {
    if (error != nullptr) *error = os::os_error_text(static_cast<int>(result));
    return std::nullopt;
  };
  ComScope com;
  if (FAILED(com.result) && com.result != RPC_E_CHANGED_MODE) return fail(com.result);
  ComPtr<IFileSaveDialog> dialog;
  HRESULT result = ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&dialog.p));
  if (FAILED(result)) return fail(result);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM);
  dialog.p->SetFileName(widen(proposed_name).c_str());
  result = dialog.p->Show(nullptr);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(result)) return fail(result);
  ComPtr<IShellItem> item;
  if (result = dialog.p->GetResult(&item.p); FAILED(result)) return fail(result);
  PWSTR path = nullptr;
  if (result = item.p->GetDisplayName(SIGDN_FILESYSPATH, &path); FAILED(result))
    return fail(result);
  std::filesystem::path chosen(path);
  ::CoTaskMemFree(path);
  return chosen;
}

}  // namespace trellis::win32
