// The Win32 backend: the main thread's message loop, top-level windows each
// holding a web view, and the session's end reported as a termination
// request. The web views come from an engine (WebView2 in the program, fakes
// in tests).
#pragma once

#include <functional>
#include <memory>

#include "trellis/backend.h"
#include "trellis/win32/webview.h"

namespace trellis::win32 {

using EngineFactory = std::function<std::unique_ptr<WebViewEngine>(MessagePump pump)>;

// A backend whose windows take their views from the engine `make_engine`
// builds in init().
std::shared_ptr<Backend> make_win32_backend(EngineFactory make_engine);

}  // namespace trellis::win32
