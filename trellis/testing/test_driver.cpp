// The test's side of the test backend: acting as the toolkit and the page.
#include <stdexcept>

#include "trellis/bridge.h"
#include "trellis/testing/test_backend.h"

namespace trellis::testing {

void TestBackend::on_loop(const std::function<void()>& f) {
  if (on_main_thread()) {
    f();
    return;
  }
  // Runs f on the backend's loop thread and blocks the caller until it has run. On the loop thread
  // itself f runs inline, because posting and then waiting there would wait on the very thread
  // that has to run it. The flag and the mutex/condition pair are held by shared pointers that the
  // posted closure copies.
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto finished = std::make_shared<bool>(false);
  // A false answer from post means the loop has ended and f can never run, so the caller gets a
  // logic_error instead of a wait that cannot finish.
  if (!post([&f, done, finished] {
        f();
        std::lock_guard lock(done->first);
        *finished = true;
        done->second.notify_all();
      }))
    throw std::logic_error("the test backend's loop has ended");
  std::unique_lock lock(done->first);
  // The predicate form still sees a notify that came before the wait began, and it ignores
  // spurious wakes. If deadline_ passes first, this throws rather than leaving the test hanging.
  if (!done->second.wait_for(lock, deadline_, [&] { return *finished; }))
    throw std::logic_error("the test backend's loop did not take the call in time");
}

// Applies change to the named window's record while holding mutex_. A label with no record is
// ignored silently.
void TestBackend::record(const std::string& label,
                         const std::function<void(WindowRecord&)>& change) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) change(it->second);
}

std::vector<std::string> TestBackend::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, record] : windows_) labels.push_back(label);
  return labels;
}

// Hands back a copy taken under the lock, so a test can read it while the loop thread goes on
// changing the live record. An unknown label gives nullopt.
std::optional<WindowRecord> TestBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// On the loop, a Destroyed event marks the record closed before the host hears of it. host_ is
// weak, so once the application is gone nobody receives the event.
void TestBackend::fire_window_event(const std::string& label, const WindowEvent& event) {
  on_loop([&] {
    if (event.kind == WindowEvent::Kind::Destroyed) record(label, [](auto& w) { w.closed = true; });
    if (auto host = host_.lock()) host->window_event(label, event);
  });
}

// Throws for a label that was never created. With with_key false the message carries an empty key,
// which the host refuses. The slot is returned at once; it is filled only when the host calls the
// answer callback, and that can happen after on_loop has returned.
std::shared_ptr<AnswerSlot> TestBackend::invoke(const std::string& label,
                                                const std::string& page_url,
                                                const std::string& command, CommandArgs args,
                                                bool with_key) {
  auto record = window(label);
  if (!record) throw std::logic_error("invoke from a window that was never created: " + label);
  auto slot = std::make_shared<AnswerSlot>();
  slot->backend_ = this;
  const std::string message =
      encode_page_message(with_key ? record->setup.invoke_key : "", command, args);
  on_loop([&] {
    if (auto host = host_.lock())
      host->page_message(label, page_url, message, [slot](bool ok, const nlohmann::json& value) {
        slot->set(PageAnswer{ok, value});
      });
  });
  return slot;
}

NewWindowResponse TestBackend::request_new_window(const std::string& label, const std::string& url,
                                                  const NewWindowFeatures& features) {
  // Deny is the answer when the host is already gone.
  NewWindowResponse answer = NewWindowResponse::Deny;
  on_loop([&] {
    if (auto host = host_.lock()) answer = host->new_window(label, url, features);
  });
  return answer;
}

void TestBackend::request_termination(int signal) {
  on_loop([&] {
    if (auto host = host_.lock()) host->termination_requested(signal);
  });
}

std::optional<ServedAsset> TestBackend::fetch_asset(const std::string& path) {
  // Stays nullopt both when the host is gone and when the host has no asset for the path.
  std::optional<ServedAsset> asset;
  on_loop([&] {
    if (auto host = host_.lock()) asset = host->asset(path);
  });
  return asset;
}

// Keeps every status in arrival order, repeats included, so a test can count the requests as well
// as read them.
void TestBackend::exit_requested(int status) {
  std::lock_guard lock(mutex_);
  exit_statuses_.push_back(status);
}

int TestBackend::exit_requests() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(exit_statuses_.size());
}

std::vector<int> TestBackend::exit_statuses() const {
  std::lock_guard lock(mutex_);
  return exit_statuses_;
}

bool TestBackend::timed_out() const {
  std::lock_guard lock(mutex_);
  return timed_out_;
}

}  // namespace trellis::testing
