#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "trellis/process.h"

extern char** environ;

namespace trellis {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns the descriptors of one start until it is over: for each standard
// stream the end the child gets (-1: inherited) and the end we keep.
struct SpawnPlan {
  int parent_end[3] = {-1, -1, -1};
  int child_end[3] = {-1, -1, -1};

  SpawnPlan() = default;
  ~SpawnPlan() {
    for (int& fd : parent_end) close_fd(fd);
    for (int& fd : child_end) close_fd(fd);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
};

// A descriptor that landed on 0..2 (our own standard stream was closed) would
// be overwritten by the child's dup2 of another stream; move it out of the way.
int above_standard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

int add_stream(SpawnPlan& plan, int target, Stdio kind) {
  if (kind == Stdio::Inherit) return 0;
  if (kind == Stdio::Null) {
    int flags = (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
    plan.child_end[target] = above_standard(::open("/dev/null", flags));
    return plan.child_end[target] < 0 ? errno : 0;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  int read_end = above_standard(fds[0]);
  int write_end = above_standard(fds[1]);
  if (read_end < 0 || write_end < 0) {
    int err = errno;
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
    return err;
  }
  bool input = target == STDIN_FILENO;
  plan.parent_end[target] = input ? write_end : read_end;
  plan.child_end[target] = input ? read_end : write_end;
  return 0;
}

// Ignored signals and the blocked mask survive exec; give the program the
// usual behaviour.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT,  SIGQUIT, SIGTERM,
                                   SIGHUP,  SIGCHLD, SIGUSR1, SIGUSR2};

std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : overrides) replaced = replaced || k == key;
    if (!replaced) env.emplace_back(entry);
  }
  // A key set twice keeps its last value: the program would see the first.
  for (size_t i = 0; i < overrides.size(); ++i) {
    const std::string& key = overrides[i].first;
    bool set_later = false;
    for (size_t j = i + 1; j < overrides.size(); ++j)
      set_later = set_later || overrides[j].first == key;
    if (!set_later) env.push_back(key + "=" + overrides[i].second);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Everything a start needs, prepared before the child starts: it may only
// make async-signal-safe calls.
struct Launch {
  const ProcessOptions& options;
  SpawnPlan& plan;
  char** argv;
  char** envp;
};

int spawn_with_posix_spawn(const Launch& launch, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  int rc = 0;
  for (int target = 0; target < 3 && rc == 0; ++target) {
    int source = launch.plan.child_end[target];
    if (source >= 0) rc = posix_spawn_file_actions_adddup2(&actions, source, target);
  }
  // Descriptors that some library opened without close-on-exec stay ours too.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : kDefaultSignals) sigaddset(&defaults, sig);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (launch.options.own_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0 && launch.options.own_process_group) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, flags);
  if (rc == 0) {
    rc = posix_spawnp(&pid, launch.options.program.c_str(), &actions, &attr, launch.argv,
                      launch.envp);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// The child's side of a start that dies with its parent; never returns.
// It runs in the parent's memory, on a stack of its own, while the thread
// that started it waits (in a sanitizer build, in a copy of that memory): it
// only reads what the parent prepared and makes system calls. Reports why
// exec failed through `report` (close-on-exec, so a successful exec closes it
// and the parent reads nothing).
struct ChildStart {
  const Launch* launch;
  pid_t parent;
  int report;
  bool search_path;
};

[[noreturn]] void become_child(const ChildStart& start) {
  const Launch& launch = *start.launch;
  if (launch.options.own_process_group) ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the line above: then nobody would ever
  // send the signal.
  if (::getppid() != start.parent) ::_exit(127);
  // Every signal is still blocked. A handler of the parent's must never run
  // here, in its memory: each one goes back to the default first, and so do
  // the signals the program expects in their usual state.
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) {
      ::sigaction(sig, &usual, nullptr);
    }
  }
  for (int sig : kDefaultSignals) ::sigaction(sig, &usual, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int target = 0; target < 3; ++target) {
    int source = launch.plan.child_end[target];
    if (source >= 0 && ::dup2(source, target) < 0) break;
  }
  // Only our standard streams go on; the report closes itself at exec.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  const char* program = launch.options.program.c_str();
  if (start.search_path) {
    ::execvpe(program, launch.argv, launch.envp);
  } else {
    ::execve(program, launch.argv, launch.envp);
  }
  int err = errno;
  while (::write(start.report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

int child_entry(void* start) { become_child(*static_cast<const ChildStart*>(start)); }

// Room for the child's calls, the search of PATH included; only the pages it
// touches are ever backed.
constexpr std::size_t kChildStack = 1 << 20;

// Starts the child sharing our memory (no copy of the page tables, and none
// of our pages turned copy-on-write, however large we are), as posix_spawn
// does; this thread is suspended until the child has called exec or ended.
// The child's pid, or -1 with errno set.
pid_t clone_child(const ChildStart& start) {
  void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return -1;
  pid_t pid = ::clone(child_entry, static_cast<char*>(stack) + kChildStack,
                      CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildStart*>(&start));
  int err = errno;
  ::munmap(stack, kChildStack);
  errno = err;
  return pid;
}

// Starts the child as a copy of us. The sanitizers cannot follow a child
// that runs in our memory on a stack they never saw: AddressSanitizer finds
// stale markings of an earlier stack there, and ThreadSanitizer takes the
// child's steps for a forked process's and writes them into the state it
// shares with us. A copy costs the page tables, which a sanitizer build
// can afford.
pid_t fork_child(const ChildStart& start) {
  pid_t pid = ::fork();
  if (pid == 0) become_child(start);
  return pid;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Starts the child and waits until it has called exec or ended. Called on
// the parent thread, which has every signal blocked.
int spawn_bound(const Launch& launch, pid_t& pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const ChildStart start{&launch, ::getpid(), report[1],
                         launch.options.program.find('/') == std::string::npos};
  pid = kSanitized ? fork_child(start) : clone_child(start);
  int err = pid < 0 ? errno : 0;
  ::close(report[1]);
  if (pid > 0) {
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (n != sizeof err) {
      err = 0;
    } else {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ::close(report[0]);
  return err;
}

// The thread that starts programs which die with us. The kernel sends their
// death signal when the thread that started them ends, not the process: a
// start made from a passing thread would lose its program with that thread.
// This one is started once and never ends; it takes no signals.
class ParentThread {
 public:
  static ParentThread& instance() {
    static ParentThread* thread = new ParentThread;  // lives as long as the process
    return *thread;
  }
  // Runs `job` on the thread and waits for it.
  void run(const std::function<void()>& job) {
    bool done = false;
    std::unique_lock lock(mutex_);
    jobs_.push_back([&] {
      job();
      std::lock_guard finished(mutex_);
      done = true;
      cv_.notify_all();
    });
    cv_.notify_all();
    cv_.wait(lock, [&] { return done; });
  }

 private:
  ParentThread() {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);  // the new thread inherits it
    std::thread([this] { serve(); }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace

std::expected<Process, OsError> spawn_process(const ProcessOptions& options) {
  SpawnPlan plan;
  const Stdio kinds[3] = {options.in, options.out, options.err};
  for (int target = 0; target < 3; ++target) {
    if (int rc = add_stream(plan, target, kinds[target])) return std::unexpected(OsError{rc});
  }
  std::vector<std::string> arg_texts{options.program};
  arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = merged_environment(options.env);
  std::vector<char*> argv = pointers(arg_texts), envp = pointers(env_texts);
  const Launch launch{options, plan, argv.data(), envp.data()};

  pid_t pid = -1;
  int rc = 0;
  if (options.die_with_parent) {
    ParentThread::instance().run([&] { rc = spawn_bound(launch, pid); });
  } else {
    rc = spawn_with_posix_spawn(launch, pid);
  }
  if (rc != 0) return std::unexpected(OsError{rc});
  Process process;
  process.pid_ = pid;
  process.in_ = std::exchange(plan.parent_end[0], -1);
  process.out_ = std::exchange(plan.parent_end[1], -1);
  process.err_ = std::exchange(plan.parent_end[2], -1);
  return process;  // the plan closes the child's ends, or end-of-file never comes
}

}  // namespace trellis
