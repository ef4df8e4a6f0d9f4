#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <iterator>

#include "platform/linux/sigpipe.h"
#include "platform/linux/spawn.h"

namespace korvel::platform {

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
};

void signal_group_or_process(int pid, int sig) {
  if (pid <= 0) return;
  if (::getpgid(pid) == pid) ::kill(-pid, sig);
  ::kill(pid, sig);
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& argv, const ToolOptions& options) {
  ToolRun run;
  if (argv.empty()) {
    run.start_error = std::strerror(EINVAL);
    return run;
  }
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) {
    run.start_error = std::strerror(errno);
    return run;
  }

  spawning::Spawn request;
  request.paths = spawning::search_paths(argv[0]);
  request.argv = argv;
  request.env = spawning::environment(options.unset_env, options.env);
  request.in = in.fd[0];
  request.out = out.fd[1];
  request.err = err.fd[1];
  if (options.cwd) request.cwd = options.cwd->string();
  const Result<int> spawned = spawning::spawn(request);
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  if (!spawned) {
    run.start_error = spawned.message();
    return run;
  }
  const pid_t pid = *spawned;
  run.started = true;

  // Feed standard input and drain both outputs without blocking on any one of them.
  ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (options.input.empty()) in.close_end(1);
  const auto start = std::chrono::steady_clock::now();
  char buf[65536];
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out.fd[0] >= 0) { fds[n] = {out.fd[0], POLLIN, 0}; idx_out = n++; }
    if (err.fd[0] >= 0) { fds[n] = {err.fd[0], POLLIN, 0}; idx_err = n++; }
    if (in.fd[1] >= 0) { fds[n] = {in.fd[1], POLLOUT, 0}; idx_in = n++; }
    int wait_ms = -1;
    if (options.timeout_seconds > 0) {
      const double left = options.timeout_seconds -
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (left <= 0) {
        ::kill(-pid, SIGKILL);
        run.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left * 1000) + 1;
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int idx, Pipe& p, std::string& sink) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = ::read(p.fd[0], buf, sizeof buf);
      if (got > 0) sink.append(buf, static_cast<size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN)) p.close_end(0);
    };
    drain(idx_out, out, run.out);
    drain(idx_err, err, run.err);
    if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A tool that exits without reading all of its input must not end korvel with a SIGPIPE.
      PipeWriteGuard guard;
      const ssize_t w = ::write(in.fd[1], options.input.data() + written, options.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 && errno == EPIPE) guard.broke();
      if (w < 0 && errno != EAGAIN && errno != EINTR) in.close_end(1);
      if (written >= options.input.size()) in.close_end(1);
    }
  }
  in.close_end(1);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  spawning::forget(pid);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  return run;
}

bool process_alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string process_args(int pid) {
  if (pid <= 0) return "";
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!in) return "";
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!args.empty() && args.back() == '\0') args.pop_back();
  std::replace(args.begin(), args.end(), '\0', ' ');
  return args;
}

void terminate_process(int pid) { signal_group_or_process(pid, SIGTERM); }
void kill_process(int pid) { signal_group_or_process(pid, SIGKILL); }

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::filesystem::path self_executable() {
  std::error_code ec;
  return self_executable(ec);
}

std::filesystem::path self_executable(std::error_code& ec) {
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

bool spare_a_core(int id, bool every_thread, bool spare) {
  if (id <= 0) return false;
  // The cores to give back are those of the first caller, before anything was moved: a later
  // caller may be a thread that is kept off one.
  static const std::optional<cpu_set_t> usable = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? std::optional<cpu_set_t>(set) : std::nullopt;
  }();
  if (!usable) return false;
  cpu_set_t cores = *usable;
  if (spare) {
    if (CPU_COUNT(&cores) < 2) return false;
    for (int core = CPU_SETSIZE - 1; core >= 0; --core)
      if (CPU_ISSET(core, &cores)) {
        CPU_CLR(core, &cores);
        break;
      }
  }
  const auto move = [&](long tid) {
    return ::sched_setaffinity(static_cast<pid_t>(tid), sizeof cores, &cores) == 0 || errno == ESRCH;
  };
  if (!every_thread) return move(id);
  const std::string tasks = "/proc/" + std::to_string(id) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return false;
  bool moved = true;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && tid > 0) moved = move(tid) && moved;
  }
  ::closedir(dir);
  return moved;
}

int thread_id() { return static_cast<int>(::gettid()); }

}  // namespace korvel::platform
