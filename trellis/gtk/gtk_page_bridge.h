// The page side of the command bridge: a script message handler with reply.
#pragma once

#include "trellis/gtk/gtk_window.h"

namespace trellis {

// Registers the bridge's message handler on the window's content manager and
// connects it to the window's host.
void register_page_bridge(GtkWebviewWindow* window);

}  // namespace trellis
