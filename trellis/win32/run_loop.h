// The Win32 run loop of the main thread: the message loop, code handed to
// the main thread from any other, and exit with a status.
#pragma once

#include <functional>
#include <memory>

namespace trellis::win32 {

class RunLoop {
 public:
  // Creates the loop's hidden message window; call on the main thread.
  RunLoop();
  ~RunLoop();  // drops work that was posted but never ran
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Queues `work` to run on the loop's thread, in posting order; any thread.
  // False when the loop is gone (its window destroyed): `work` is dropped.
  bool post(std::function<void()> work) const;

  // Runs the messages of this thread until quit(); answers quit's status.
  int run();

  // Ends run() with `status` once the current message is handled; any thread.
  void quit(int status) const;

  // True on the loop's own thread.
  bool on_loop_thread() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace trellis::win32
