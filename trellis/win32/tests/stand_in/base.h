// What every object of the stand-in runtime shares: the journal, the
// configured answers, callbacks made later on the creating thread, the
// object base with its reference count and the handlers of one event.
// Objects are written against the C form of the SDK's interfaces: each
// fills the interface's table from the header, so the header decides every
// slot, and the slots the engine never calls answer E_NOTIMPL from one
// function.
#pragma once

#ifndef CINTERFACE
#error "the stand-in implements the C form of the interfaces: build it with CINTERFACE"
#endif

#include <WebView2.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "os/wide.h"

namespace stand_in {

using nlohmann::json;

inline std::string narrow(LPCWSTR text) { return text ? os::narrow(std::wstring_view(text)) : ""; }
inline std::wstring widen(const std::string& text) { return os::widen(text); }

// --- The journal and what the tests set ------------------------------------

inline std::vector<json> journal;
// The counters count what was made since the last reset: an object or a
// handler of an earlier generation that goes later leaves them alone.
inline int generation = 0;
inline std::map<std::string, int> live;  // objects alive, by kind
inline int tokens_out = 0;               // handlers added, not removed nor let go
inline INT64 next_token = 0;
inline INT64 first_token = 1;                             // of this generation
inline std::map<std::string, std::string> configuration;  // what to answer

inline void record(json step) {
  if (const char* path = std::getenv("NORVA_STAND_IN_JOURNAL")) {
    if (FILE* file = _wfopen(widen(path).c_str(), L"ab")) {
      const std::string line = step.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  }
  journal.push_back(std::move(step));
}

inline HRESULT parse_hresult(const std::string& text) {
  return static_cast<HRESULT>(std::stoul(text, nullptr, 16));
}

// "ok", or the failure a configured answer names ("fail:0x80004005").
inline HRESULT configured(const std::string& what) {
  const auto it = configuration.find(what);
  if (it == configuration.end() || !it->second.starts_with("fail:")) return S_OK;
  return parse_hresult(it->second.substr(5));
}

// What the runtime answers on a view that is closed, or whose browser
// process is gone.
inline const HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

inline std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Records `step` as refused with `result`, and answers it.
inline HRESULT refuse(json step, HRESULT result) {
  step["refused"] = hex(result);
  record(std::move(step));
  return result;
}

inline LPWSTR give(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// A handler of the engine held until the call that keeps it is dropped,
// whether it ran or not.
template <typename Handler>
std::shared_ptr<Handler> keep(Handler* handler) {
  handler->lpVtbl->AddRef(handler);
  return std::shared_ptr<Handler>(handler, [](Handler* h) { h->lpVtbl->Release(h); });
}

// --- Later, on the creating thread, as the runtime calls back ---------------
//
// Every event and completion comes from the thread's message queue, one per
// message, in the order they were made. While a handler of the engine runs
// none comes: one that a loop inside the handler would take waits until the
// outermost handler has returned, so such a loop waits for ever, as it does
// on the runtime.

inline std::deque<std::function<void()>> later_calls;
inline HWND later_window = nullptr;
inline int handler_depth = 0;  // the engine's handlers on the stack
inline int wakes_held = 0;     // messages that came while one ran

inline LRESULT CALLBACK later_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_APP) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  if (handler_depth > 0) {
    ++wakes_held;
    record({{"event", "held"}});
    std::fputs(
        "stand-in: a loop inside an engine handler waits for the runtime, which waits "
        "for the handler to return\n",
        stderr);
    std::fflush(stderr);
    return 0;
  }
  if (later_calls.empty()) return 0;
  auto call = std::move(later_calls.front());
  later_calls.pop_front();
  call();
  return 0;
}

inline void wake() { ::PostMessageW(later_window, WM_APP, 0, 0); }

inline void later(std::function<void()> call) {
  if (later_window == nullptr) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = later_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"StandInCallbacks";
    ::RegisterClassW(&window_class);
    later_window = ::CreateWindowW(L"StandInCallbacks", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   window_class.hInstance, nullptr);
  }
  later_calls.push_back(std::move(call));
  wake();
}

// Calls into a handler of the engine, an event's or a completion's.
template <typename Handler, typename... Args>
void invoke(Handler* handler, Args... args) {
  ++handler_depth;
  handler->lpVtbl->Invoke(handler, args...);
  if (--handler_depth == 0)
    for (; wakes_held > 0; --wakes_held) wake();
}

// Runs `call` from the queue and waits for it, running the thread's
// messages; false when it has not run within ten seconds (it was held, or
// the thread's loop is ending: the quit stays queued).
inline bool later_and_wait(std::function<void()> call) {
  auto ran = std::make_shared<bool>(false);
  later([ran, call = std::move(call)] {
    call();
    *ran = true;
  });
  const ULONGLONG deadline = ::GetTickCount64() + 10000;
  while (!*ran) {
    if (::GetTickCount64() > deadline) return false;
    MSG message;
    if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      continue;
    }
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return true;
}

// --- Objects ------------------------------------------------------------------

inline HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// An object whose first member is the interface (its table pointer), so the
// interface pointer is the object's address.
template <typename Self, typename Interface, typename Table>
struct Object {
  Interface com{};
  ULONG refs = 1;
  const char* kind;
  int born = generation;

  explicit Object(const char* what) : kind(what) {
    com.lpVtbl = const_cast<Table*>(Self::table());
    ++live[kind];
  }
  ~Object() {
    if (born == generation) --live[kind];
  }
  Object(const Object&) = delete;

  static Self* of(Interface* p) { return reinterpret_cast<Self*>(p); }
  Interface* get() { return &com; }
  Interface* share() {
    ++refs;
    return &com;
  }

  // Every slot E_NOTIMPL, then IUnknown.
  static Table base() {
    Table table;
    auto** slots = reinterpret_cast<void**>(&table);
    for (std::size_t i = 0; i < sizeof table / sizeof(void*); ++i)
      slots[i] = reinterpret_cast<void*>(&not_implemented);
    table.QueryInterface = [](Interface* self, REFIID iid, void** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      if (iid != IID_IUnknown && !Self::answers(iid)) return E_NOINTERFACE;
      *out = of(self)->share();
      return S_OK;
    };
    table.AddRef = [](Interface* self) -> ULONG { return ++of(self)->refs; };
    table.Release = [](Interface* self) -> ULONG {
      const ULONG left = --of(self)->refs;
      if (left == 0) delete of(self);
      return left;
    };
    return table;
  }
};

// The handlers of one event, each holding a reference until removed or
// until the view closes.
template <typename Handler>
struct Handlers {
  std::map<INT64, Handler*> added;
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->lpVtbl->AddRef(handler);
    token->value = ++next_token;
    added[token->value] = handler;
    ++tokens_out;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    auto it = added.find(token.value);
    if (it == added.end()) return S_OK;
    drop(it->first, it->second);
    added.erase(it);
    return S_OK;
  }
  void clear() {
    for (auto& [token, handler] : std::exchange(added, {})) drop(token, handler);
  }
  template <typename... Args>
  void raise(Args... args) {
    for (auto [token, handler] : std::map<INT64, Handler*>(added)) {
      if (!added.contains(token)) continue;  // removed by an earlier one
      handler->lpVtbl->AddRef(handler);
      invoke(handler, args...);
      handler->lpVtbl->Release(handler);
    }
  }
  ~Handlers() { clear(); }

 private:
  static void drop(INT64 token, Handler* handler) {
    if (token >= first_token) --tokens_out;
    handler->lpVtbl->Release(handler);
  }
};

}  // namespace stand_in
