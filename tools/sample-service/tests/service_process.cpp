/*
 * Runs the service binary named by NORVA_SAMPLE_SERVICE as a forked child, with an environment
 * built from the test's own plus requested changes. run_service waits for the child to end and
 * collects both streams and the exit code. RunningService keeps a child alive, learns its port
 * from the first printed line, buffers later lines and kills the child on destruction. exchange
 * talks to a service over one loopback TCP connection.
 */
#include "tools/sample-service/tests/service_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace norva::sample::testing {
namespace {

std::vector<std::string> child_environment(const EnvChanges& changes) {
  std::map<std::string, std::string> vars;
  // Entries without '=' are dropped, and a name seen twice keeps its last value; the map hands the
  // entries out sorted by name.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    if (eq != std::string::npos) vars[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // Changes apply in order, so a later change to the same name overrides an earlier one.
  for (const auto& [key, value] : changes) {
    if (value)
      vars[key] = *value;
    else
      vars.erase(key);
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : vars) out.push_back(key + "=" + value);
  return out;
}

// Starts the service with stdout (and stderr when `err` is given) piped.
int spawn(const EnvChanges& changes, int& out, int* err) {
  std::vector<std::string> env = child_environment(changes);
  // envp points into env's strings, which live until spawn returns, past the execve in the child.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    if (err != nullptr) dup2(err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    char* argv[] = {const_cast<char*>(NORVA_SAMPLE_SERVICE), nullptr};
    execve(NORVA_SAMPLE_SERVICE, argv, envp.data());
    _exit(127);
  }
  // The parent drops the write ends so its reads see end of file once the child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out = out_pipe[0];
  if (err != nullptr)
    *err = err_pipe[0];
  else
    close(err_pipe[0]);
  return pid;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

int wait_exit(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Finished run_service(const EnvChanges& env) {
  int out = -1, err = -1;
  int pid = spawn(env, out, &err);
  Finished finished;
  finished.err = read_all(err);  // small: the service writes a line at most
  finished.out = read_all(out);
  finished.exit_code = wait_exit(pid);
  return finished;
}

RunningService::RunningService(EnvChanges env) {
  // Added after the caller's changes, so it overrides any NORVA_BIND they give; port 0 lets the
  // system pick the port that the first line reports.
  env.emplace_back("NORVA_BIND", "127.0.0.1:0");
  pid_ = spawn(env, out_, nullptr);
  auto first = read_line();
  constexpr std::string_view kPrefix = "norva sample service listening on 127.0.0.1:";
  if (!first || !first->starts_with(kPrefix)) throw std::runtime_error("service did not start");
  port_ = std::stoi(first->substr(kPrefix.size()));
}

RunningService::~RunningService() {
  kill(pid_, SIGKILL);
  wait_exit(pid_);
  close(out_);
}

std::optional<std::string> RunningService::read_line() {
  for (;;) {
    auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.append(buffer, n);
  }
}

Reply exchange(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  Reply reply;
  char buffer[65536];
  pollfd waiting{fd, POLLIN, 0};
  // Each wait allows 10 s of silence. recv returning 0 marks an orderly close, while a timeout or
  // an error leaves closed false.
  while (poll(&waiting, 1, 10000) > 0) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      reply.closed = n == 0;
      break;
    }
    reply.bytes.append(buffer, n);
  }
  close(fd);
  return reply;
}

}  // namespace norva::sample::testing
