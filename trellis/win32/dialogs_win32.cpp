/*
 * Shows the system's message box and its open and save file dialogs. Both file dialogs go through
 * one template. It enters a single-threaded COM apartment for the call, creates the dialog and
 * adds options. It then lets the caller's function set the dialog up, shows it with no owner, and
 * reads back the file-system path of the one chosen item. Cancelling yields nothing and no error;
 * any other failure yields nothing and, when asked, the system's text for the code.
 */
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
  // S_FALSE (COM already entered in this mode) counts as success and is balanced by
  // CoUninitialize. RPC_E_CHANGED_MODE counts as failure, so nothing is undone for it.
  HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComScope() {
    if (SUCCEEDED(result)) ::CoUninitialize();
  }
};

// Releases the one reference that a creating call wrote into p.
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

namespace {

using Chosen = std::optional<std::filesystem::path>;

Chosen failed(HRESULT result, std::string* error) {
  if (error != nullptr) *error = os::os_error_text(static_cast<int>(result));
  return std::nullopt;
}

// Shows a file dialog of class `kind`, set up by `prepare`, and answers the
// file-system path of its one chosen item.
template <class Dialog>
Chosen show_file_dialog(const CLSID& kind, FILEOPENDIALOGOPTIONS extra, std::string* error,
                        auto&& prepare) {
  ComScope com;
  // RPC_E_CHANGED_MODE means the thread is already in another apartment; the code goes on with
  // that one.
  if (FAILED(com.result) && com.result != RPC_E_CHANGED_MODE) return failed(com.result, error);
  ComPtr<Dialog> dialog;
  HRESULT result = ::CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
  if (FAILED(result)) return failed(result, error);
  FILEOPENDIALOGOPTIONS options = 0;
  // The dialog's default options are kept and the extra ones added. FOS_FORCEFILESYSTEM limits the
  // choice to items with a file-system path, which GetDisplayName below asks for.
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | extra | FOS_FORCEFILESYSTEM);
  prepare(*dialog.p);
  result = dialog.p->Show(nullptr);
  // Cancelling is not a failure: nothing is chosen and `error` is left untouched.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(result)) return failed(result, error);
  ComPtr<IShellItem> item;
  if (result = dialog.p->GetResult(&item.p); FAILED(result)) return failed(result, error);
  PWSTR path = nullptr;
  if (result = item.p->GetDisplayName(SIGDN_FILESYSPATH, &path); FAILED(result))
    return failed(result, error);
  // The path is copied before the text the shell allocated is freed.
  std::filesystem::path chosen(path);
  ::CoTaskMemFree(path);
  return chosen;
}

}  // namespace

Chosen save_file_dialog(const std::string& proposed_name, std::string* error) {
  return show_file_dialog<IFileSaveDialog>(
      CLSID_FileSaveDialog, FOS_OVERWRITEPROMPT, error,
      [&](IFileSaveDialog& dialog) { dialog.SetFileName(widen(proposed_name).c_str()); });
}

Chosen open_file_dialog(std::string* error) {
  return show_file_dialog<IFileOpenDialog>(
      CLSID_FileOpenDialog, FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST, error, [](IFileOpenDialog&) {});
}

}  // namespace trellis::win32
