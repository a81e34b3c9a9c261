// The Win32 backend: the main thread's message loop, top-level windows each
// holding a web view, and the session's end reported as a termination
// request. The web views come from an engine (WebView2 in the program, fakes
// in tests).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "trellis/backend.h"
#include "trellis/win32/webview.h"

namespace trellis::win32 {

using EngineFactory = std::function<std::unique_ptr<WebViewEngine>(MessagePump pump)>;

// Fetches the thread's next message as GetMessageW does: above zero a
// message, zero the loop's quit, -1 a failed fetch.
using MessageFetch = std::function<BOOL(MSG& message)>;

// A backend whose windows take their views from the engine `make_engine`
// builds in init(); its loops fetch their messages through `fetch` (the
// system's GetMessageW when none is given).
std::shared_ptr<Backend> make_win32_backend(EngineFactory make_engine, MessageFetch fetch = {});

}  // namespace trellis::win32
