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
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "os/wide.h"

namespace stand_in {

using nlohmann::json;

inline std::string narrow(LPCWSTR text) { return text ? os::narrow(std::wstring_view(text)) : ""; }
inline std::wstring widen(const std::string& text) { return os::widen(text); }

// --- The journal and what the tests set ------------------------------------

inline std::vector<json> journal;
inline std::map<std::string, int> live;  // objects alive, by kind
inline int tokens_out = 0;               // handlers added and not removed
inline INT64 next_token = 0;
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

// "ok", or the failure a configured answer names ("fail:0x80004005").
inline HRESULT configured(const std::string& what) {
  const auto it = configuration.find(what);
  if (it == configuration.end() || !it->second.starts_with("fail:")) return S_OK;
  return static_cast<HRESULT>(std::stoul(it->second.substr(5), nullptr, 16));
}

inline LPWSTR give(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// --- Later, on the creating thread, as the runtime calls back ---------------

inline std::map<UINT_PTR, std::function<void()>> later_calls;
inline UINT_PTR next_call = 0;
inline HWND later_window = nullptr;

inline LRESULT CALLBACK later_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_APP) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  auto it = later_calls.find(static_cast<UINT_PTR>(wparam));
  if (it == later_calls.end()) return 0;
  auto call = std::move(it->second);
  later_calls.erase(it);
  call();
  return 0;
}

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
  later_calls.emplace(++next_call, std::move(call));
  ::PostMessageW(later_window, WM_APP, next_call, 0);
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

  explicit Object(const char* what) : kind(what) {
    com.lpVtbl = const_cast<Table*>(Self::table());
    ++live[kind];
  }
  ~Object() { --live[kind]; }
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

// The handlers of one event, each holding a reference until removed.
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
    it->second->lpVtbl->Release(it->second);
    added.erase(it);
    --tokens_out;
    return S_OK;
  }
  template <typename... Args>
  void raise(Args... args) {
    for (auto [token, handler] : std::map<INT64, Handler*>(added)) {
      handler->lpVtbl->AddRef(handler);
      handler->lpVtbl->Invoke(handler, args...);
      handler->lpVtbl->Release(handler);
    }
  }
  ~Handlers() {
    for (auto& [token, handler] : added) handler->lpVtbl->Release(handler);
  }
};

}  // namespace stand_in
