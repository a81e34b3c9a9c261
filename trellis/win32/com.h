// Small COM helpers for the WebView2 glue: an owning pointer and callback
// objects made from functions. mingw-w64 has no WRL.
#pragma once

#include <objbase.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <utility>

namespace trellis::win32 {

// Owns one reference.
template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    reset();
    p_ = std::exchange(other.p_, nullptr);
    return *this;
  }
  ~Com() { reset(); }
  // Takes another reference to `p`.
  static Com share(T* p) {
    Com com;
    com.p_ = p;
    if (p) p->AddRef();
    return com;
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A COM object of our own implementing `Interfaces`: its reference count,
// and QueryInterface through the object's own `find(iid)`, which names the
// interface that answers `iid` (null: none; IUnknown is the first's).
template <typename Self, typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<Self*>(this)->find(iid);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};  // the creator's
};

// A COM object of `Interface` (a handler with one Invoke) running `f`.
template <typename Interface, const IID& kIid, typename... Args>
class Callback final : public ComObject<Callback<Interface, kIid, Args...>, Interface> {
 public:
  // The new object with one reference, which the caller owns.
  static Com<Interface> make(std::function<HRESULT(Args...)> f) {
    Com<Interface> com;
    *com.out() = new Callback(std::move(f));
    return com;
  }
  void* find(REFIID iid) {
    return iid == IID_IUnknown || iid == kIid ? static_cast<Interface*>(this) : nullptr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  explicit Callback(std::function<HRESULT(Args...)> f) : f_(std::move(f)) {}
  std::function<HRESULT(Args...)> f_;
};

// A copy of `text` that the receiver frees with CoTaskMemFree.
inline LPWSTR co_task_copy(const wchar_t* text) {
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text, bytes);
  return copy;
}

// Takes a text the callee allocated with CoTaskMemAlloc, and frees it.
inline std::wstring co_task_take(LPWSTR text) {
  std::wstring taken = text ? text : L"";
  ::CoTaskMemFree(text);
  return taken;
}

}  // namespace trellis::win32
