/*
 * In-memory backend for tests. TestWindow turns each window call into a change to the backend's
 * WindowRecord for its label and refuses once that record is closed. run records the loop thread
 * and calls ready. It then executes posted functions from a mutex-guarded queue until quit or the
 * deadline, after which stop drops the rest and refuses further posts. pump_until lets code on the
 * loop thread run queued work while it waits, as AnswerSlot::wait does there.
 */
#include "trellis/testing/test_backend.h"

#include <stdexcept>

#include "trellis/bridge.h"

namespace trellis::testing {

using Clock = std::chrono::steady_clock;

// Keeps no state of its own; everything lives in the backend's record, where the test reads it
// through window().
class TestWindow final : public BackendWindow {
 public:
  TestWindow(TestBackend* backend, std::string label)
      : backend_(backend), label_(std::move(label)) {}
  std::expected<void, std::string> unminimize() override {
    return change([](WindowRecord& w) { ++w.unminimized; });
  }
  std::expected<void, std::string> show() override {
    return change([](WindowRecord& w) {
      ++w.shown;
      w.hidden = false;
    });
  }
  std::expected<void, std::string> hide() override {
    return change([](WindowRecord& w) { w.hidden = true; });
  }
  std::expected<void, std::string> set_focus() override {
    return change([](WindowRecord& w) { ++w.focused; });
  }
  std::expected<void, std::string> close() override {
    // A closed window gives the error and fires no second Destroyed event.
    if (auto done = change([](WindowRecord& w) { w.closed = true; }); !done) return done;
    if (auto host = backend_->host_.lock())
      host->window_event(label_, {WindowEvent::Kind::Destroyed});
    return {};
  }
  std::string url() const override {
    auto record = backend_->window(label_);
    // Closed windows still report their URL; only a missing record gives an empty string.
    return record ? record->spec.url : std::string();
  }
  void evaluate_script(const std::string& script) override {
    (void)change([&](WindowRecord& w) { w.scripts.push_back(script); });
  }

 private:
  std::expected<void, std::string> change(const std::function<void(WindowRecord&)>& f) {
    auto record = backend_->window(label_);
    // Every change passes this check, so calls on a closed window return the error text.
    if (!record || record->closed) return std::unexpected("the window has been destroyed");
    backend_->record(label_, f);
    return {};
  }
  TestBackend* backend_;
  std::string label_;
};

void AnswerSlot::set(PageAnswer answer) {
  std::lock_guard lock(mutex_);
  // The first answer wins; later ones are ignored, but waiters are still woken.
  if (!answer_) answer_ = std::move(answer);
  cv_.notify_all();
}

std::optional<PageAnswer> AnswerSlot::peek() const {
  std::lock_guard lock(mutex_);
  return answer_;
}

std::optional<PageAnswer> AnswerSlot::wait(std::chrono::milliseconds timeout) {
  // Blocking here on the loop thread would stall the queue that delivers the answer, so queued
  // work is run while waiting.
  if (backend_ && backend_->on_main_thread()) {
    backend_->pump_until([this] { return peek().has_value(); }, timeout);
    return peek();
  }
  std::unique_lock lock(mutex_);
  // Returns on an answer or at the timeout; in the latter case answer_ stays empty.
  cv_.wait_for(lock, timeout, [this] { return answer_.has_value(); });
  return answer_;
}

std::expected<std::unique_ptr<BackendWindow>, std::string> TestBackend::create_window(
    const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup) {
  WindowRecord record{spec, setup};
  // The record shows that a handler was given, not the handler itself: it
  // usually holds the application, which owns this backend.
  if (record.spec.on_new_window)
    record.spec.on_new_window = [](const Url&, const NewWindowFeatures&) {
      return NewWindowResponse::Deny;
    };
  {
    std::lock_guard lock(mutex_);
    // Reusing a label replaces the earlier record.
    windows_[spec.label] = std::move(record);
  }
  return std::make_unique<TestWindow>(this, spec.label);
}

TestBackend::TestBackend(std::chrono::milliseconds deadline) : deadline_(deadline) {}

std::expected<void, std::string> TestBackend::init(std::weak_ptr<BackendHost> host) {
  host_ = std::move(host);
  // Provisional: run() later resets the loop thread to the thread that runs the loop.
  loop_thread_ = std::this_thread::get_id();
  return {};
}

bool TestBackend::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == loop_thread_;
}

bool TestBackend::post(std::function<void()> f) {
  std::lock_guard lock(mutex_);
  // After stop the function is dropped, and false tells the caller it will never run.
  if (finished_) return false;
  queue_.push_back(std::move(f));
  cv_.notify_all();
  return true;
}

void TestBackend::quit() {
  std::lock_guard lock(mutex_);
  quitting_ = true;
  cv_.notify_all();
}

bool TestBackend::run_one_until(Clock::time_point until) {
  std::function<void()> next;
  {
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, until, [this] { return !queue_.empty() || quitting_; });
    // On quit nothing runs, even if work is queued.
    if (queue_.empty() || quitting_) return false;
    next = std::move(queue_.front());
    queue_.pop_front();
  }
  // Runs outside the lock, so next may post or read records itself.
  next();
  return true;
}

void TestBackend::run(std::function<void()> ready) {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
  }
  // The deadline counts from the start of run, before ready is called.
  const auto until = Clock::now() + deadline_;
  ready();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (quitting_) break;
      if (Clock::now() >= until) {
        timed_out_ = true;
        break;
      }
    }
    // Its result is ignored; each pass re-checks quit and the deadline.
    run_one_until(until);
  }
  stop();
}

void TestBackend::stop() {
  // Declared before the lock, so the dropped functions are destroyed after the mutex is released.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  finished_ = true;
  dropped.swap(queue_);
}

bool TestBackend::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (!on_main_thread()) throw std::logic_error("pump_until runs on the loop thread only");
  const auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= until) return false;
    // Waits at most 10 ms per step so done is re-checked even when nothing is posted; a 5 s
    // timeout takes up to about 500 steps.
    run_one_until(std::min(until, Clock::now() + std::chrono::milliseconds(10)));
  }
  return true;
}

}  // namespace trellis::testing
