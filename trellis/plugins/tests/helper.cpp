/*
 * Makes the test binary a scriptable child process. run_helper splits each argument at its first
 * colon into a verb and an argument, runs them in order, and returns the code last set by "exit",
 * or 0. A failure inside an action ends the process at once through _Exit, which skips destructors
 * and atexit handlers; the codes are 120 for a failed write, 121 for an unknown verb, 122 for a
 * listen error other than a taken name, 123 for chdir and 124 for setuid. The "instance" verb
 * never returns. self_path, helper_args and has_ended let tests start such children and watch them
 * end.
 */
#include "trellis/plugins/tests/helper.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "os/process_stat.h"
#include "trellis/plugins/instance_socket.h"
#include "trellis/process.h"

namespace trellis::testing {

namespace {

// A backslash before n, r or x gives LF, CR or the byte named by the next two hex digits. Before
// any other character it gives that character, so a doubled backslash yields one. A backslash as
// the last character is kept as is. For example, "a\x41b" becomes "aAb".
std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 'x') {
      // The two characters after the x are parsed, and i += 2 then steps past them, so the loop
      // resumes after the escape.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Short writes are retried for the rest of the bytes. A failed or zero-length write ends the
    // process with 120.
    if (n <= 0) std::_Exit(120);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string open_descriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    // Skips "." and "..", descriptors 0 to 2, and the descriptor opendir itself holds, so only
    // descriptors the child inherited or opened are listed.
    if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir)) {
      list += (list.empty() ? "" : " ") + std::string(entry->d_name);
    }
  }
  ::closedir(dir);
  return list.empty() ? "none" : list;
}

std::string stdin_count() {
  size_t total = 0;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(0, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
  return std::to_string(total);
}

// The first instance reports each second start as "got CWD|ARG|ARG...".
void play_instance(const std::string& name, int argc, char** argv) {
  // Writes one line per second start to standard output, where the test reads it with
  // LineChild::line.
  auto listener = listen_as_first(name, [](SecondStart start) {
    std::string line = "got " + start.cwd;
    for (const std::string& arg : start.args) line += "|" + arg;
    write_all(1, line + "\n");
  });
  if (listener) {
    write_all(1, "first\n");
    // The first instance stays alive, serving hand-overs, until it is killed.
    for (;;) ::pause();
  }
  // Only a name that is already taken continues as a second start.
  if (!listener.error().taken) std::_Exit(122);
  char cwd[4096];
  // The whole argument list, including the "instance:" action itself and any action before it, is
  // handed over together with the current folder.
  SecondStart start{std::vector<std::string>(argv, argv + argc), ::getcwd(cwd, sizeof cwd)};
  // Waits at most one second for the first instance to take the hand-over.
  HandOver result = hand_over(name, start, std::chrono::seconds(1));
  write_all(1, result == HandOver::Received ? "handed\n" : "not handed\n");
  std::_Exit(0);
}

void run_action(std::string_view verb, std::string_view arg, int& code) {
  using std::chrono::milliseconds;
  if (verb == "out")
    write_all(1, unescape(arg));
  else if (verb == "err")
    write_all(2, unescape(arg));
  else if (verb == "sleep")
    std::this_thread::sleep_for(milliseconds(std::atoi(arg.data())));
  else if (verb == "exit")
    code = std::atoi(arg.data());
  else if (verb == "raise")
    ::raise(std::atoi(arg.data()));
  else if (verb == "ignore-term")
    ::signal(SIGTERM, SIG_IGN);
  else if (verb == "env") {
    const char* value = std::getenv(std::string(arg).c_str());
    write_all(1, std::string(value ? value : "<unset>") + "\n");
  } else if (verb == "fds")
    write_all(1, open_descriptors() + "\n");
  else if (verb == "stdin-count")
    write_all(1, stdin_count() + "\n");
  else if (verb == "lines") {
    for (int k = 1; k <= std::atoi(arg.data()); ++k)
      write_all(1, "line " + std::to_string(k) + "\n");
  } else if (verb == "touch") {
    if (FILE* f = std::fopen(std::string(arg).c_str(), "w")) std::fclose(f);
  } else if (verb == "setuid") {
    if (::setuid(static_cast<uid_t>(std::atoi(arg.data()))) != 0) std::_Exit(124);
  } else if (verb == "chdir") {
    if (::chdir(arg.data()) != 0) std::_Exit(123);
  } else if (verb == "bound-child") {
    int pid = -1;
    // The pid is written only after the starting thread has been joined and has ended. It stays -1
    // if the spawn failed.
    std::thread([&pid] {
      ProcessOptions options{.program = self_path(),
                             .args = helper_args({"hang"}),
                             .in = Stdio::Null,
                             .out = Stdio::Null,
                             .err = Stdio::Null,
                             .die_with_parent = true};
      if (auto started = spawn_process(options)) pid = started->pid();
    }).join();
    write_all(1, std::to_string(pid) + "\n");
  } else if (verb == "hang") {
    for (;;) ::pause();
  } else
    std::_Exit(121);
}

}  // namespace

int run_helper(int argc, char** argv) {
  int code = 0;
  for (int i = 0; i < argc; ++i) {
    std::string_view action(argv[i]);
    size_t colon = action.find(':');
    std::string_view verb = action.substr(0, colon);
    std::string_view arg = colon == action.npos ? "" : action.substr(colon + 1);
    // A leading NUL is added to make the name abstract. play_instance never returns, so run_action
    // never sees "instance", which it would otherwise reject with 121.
    if (verb == "instance") play_instance(std::string(1, '\0') + std::string(arg), argc, argv);
    run_action(verb, arg, code);
  }
  return code;
}

std::string self_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink does not add a terminating NUL, so n bounds the string. A failed readlink gives an
  // empty path.
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

bool has_ended(int pid) {
  // A waiter may reap it while we read: a failed read means gone too. A
  // zombie, or dead while being reaped, has ended as well.
  const auto stat = os::read_process_stat(pid);
  return !stat || stat->state == 'Z' || stat->state == 'X';
}

std::vector<std::string> helper_args(std::vector<std::string> actions) {
  // main checks argv[1] for "--helper" and passes run_helper only the arguments after it.
  actions.insert(actions.begin(), "--helper");
  return actions;
}

}  // namespace trellis::testing
