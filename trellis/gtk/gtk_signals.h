// Window and webview signals of one GtkWebviewWindow, turned into calls on
// the neutral BackendHost.
#pragma once

#include "trellis/gtk/gtk_window.h"

namespace trellis {

// Connects every window-level signal (close, destroy, move, resize, focus,
// new-window requests, the end of the web process and whether it answers),
// each tied to `window` as its data.
void connect_window_signals(GtkWebviewWindow* window);

}  // namespace trellis
