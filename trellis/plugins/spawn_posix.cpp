#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "trellis/process.h"

extern char** environ;

namespace trellis {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Owns the descriptors and spawn records of one start until it is over.
struct SpawnPlan {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int parent_end[3] = {-1, -1, -1};
  int child_end[3] = {-1, -1, -1};

  SpawnPlan() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnPlan() {
    for (int& fd : parent_end) close_fd(fd);
    for (int& fd : child_end) close_fd(fd);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
};

// A pipe end that landed on 0..2 (our own standard stream was closed) would
// be overwritten by the child's dup2 of another stream; move it out of the way.
int above_standard(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

int add_stream(SpawnPlan& plan, int target, Stdio kind) {
  if (kind == Stdio::Inherit) return 0;
  if (kind == Stdio::Null) {
    int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    return posix_spawn_file_actions_addopen(&plan.actions, target, "/dev/null", flags, 0);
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
  return posix_spawn_file_actions_adddup2(&plan.actions, plan.child_end[target], target);
}

int set_attributes(SpawnPlan& plan, bool own_group) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals survive exec; give the program the usual behaviour.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, sig);
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
  if (int rc = posix_spawnattr_setsigmask(&plan.attr, &none)) return rc;
  if (int rc = posix_spawnattr_setsigdefault(&plan.attr, &defaults)) return rc;
  if (own_group) {
    if (int rc = posix_spawnattr_setpgroup(&plan.attr, 0)) return rc;
  }
  return posix_spawnattr_setflags(&plan.attr, flags);
}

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

}  // namespace

std::expected<Process, OsError> spawn_process(const ProcessOptions& options) {
  SpawnPlan plan;
  const Stdio kinds[3] = {options.in, options.out, options.err};
  for (int target = 0; target < 3; ++target) {
    if (int rc = add_stream(plan, target, kinds[target])) return std::unexpected(OsError{rc});
  }
  // Descriptors that some library opened without close-on-exec stay ours too.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&plan.actions, 3)) {
    return std::unexpected(OsError{rc});
  }
  if (int rc = set_attributes(plan, options.own_process_group)) {
    return std::unexpected(OsError{rc});
  }
  std::vector<std::string> arg_texts{options.program};
  arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = merged_environment(options.env);
  std::vector<char*> argv = pointers(arg_texts), envp = pointers(env_texts);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, options.program.c_str(), &plan.actions, &plan.attr, argv.data(),
                        envp.data());
  if (rc != 0) return std::unexpected(OsError{rc});
  Process process;
  process.pid_ = pid;
  process.in_ = std::exchange(plan.parent_end[0], -1);
  process.out_ = std::exchange(plan.parent_end[1], -1);
  process.err_ = std::exchange(plan.parent_end[2], -1);
  return process;  // the plan closes the child's ends, or end-of-file never comes
}

}  // namespace trellis
