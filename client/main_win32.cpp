// The program's entry on Windows.
#include <windows.h>
// After windows.h.
#include <shobjidl.h>

#include "client/context/names.h"
#include "client/run.h"
#include "trellis/win32/wide.h"
#include "trellis/win32/window.h"

int main() {
  // A library asked for by name comes from the system folder or from the
  // program's own folder, never from the current folder or PATH, where
  // anyone could have put one. Before anything loads one.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  // The taskbar groups the client's windows, and pins the program, under the
  // application's identifier. Before the first window exists.
  ::SetCurrentProcessExplicitAppUserModelID(
      trellis::win32::widen(norva::context::kIdentifier).c_str());
  norva::client::run([] {
    return trellis::win32::load_icon_image(trellis::win32::kAppIconResource,
                                           trellis::win32::icon_metrics());
  });
}
