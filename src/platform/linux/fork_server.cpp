// The fork server. It is forked from this program at the top of `main`, while only one thread
// exists, and keeps one child ready ahead of need: it forks a go-between that forks the child and
// ends at once. This process is the children's subreaper, so the child, orphaned by the go-between,
// becomes this process's own child: it is reaped, waited on through a process descriptor and killed
// with its group exactly like a spawned one, and it outlives the server. Once the go-between has
// gone, the ready child sets its parent-death signal (set earlier, the signal would fire at the
// hand-over itself) and waits on the server's datagram socket for a request: the arguments,
// environment and working folder of a child, with its standard streams passed as descriptors. It
// answers with its process id, tells the server to make the next child, puts its command line where
// `ps` reads it and runs the entry point. So a request costs a message, not a fork; the forks happen
// while the parent is busy with other things. A server that is gone, or does not answer, is given up
// on: every later child is spawned.
#include "platform/fork_server.h"

#include "platform/linux/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;
extern char* program_invocation_name;
extern char* program_invocation_short_name;

namespace korvel::platform {

namespace {

constexpr std::size_t kLargestRequest = 1 << 20;
constexpr int kAnswerMs = 10000;  // a server that has not answered by then is given up on
constexpr int kAfterServerMs = 1000;  // how long a ready child may still answer once the server is gone

// What the parent keeps of its server.
struct Server {
  std::mutex mutex;  // one request at a time
  int socket = -1;   // -1: no server (never started, or given up on)
  pid_t pid = -1;
  std::string program;  // this program's executable: the children the server may fork
};

Server& server() {
  static Server* s = new Server;  // never destroyed: children may start while the program exits
  return *s;
}

// The request's fixed part, followed by the strings, each ending in a zero byte: the arguments, the
// environment, then the working folder (empty: the server's).
struct Header {
  std::uint32_t argc = 0;
  std::uint32_t envc = 0;
  std::uint32_t streams = 0;  // bit n set: descriptor n is passed (in the order 0, 1, 2)
};

struct Answer {
  std::int32_t pid = -1;
  std::int32_t error = 0;
};

// The range of memory that holds this process's command line and environment strings, as the
// system set them up: a forked child writes its own command line there.
struct TitleArea {
  char* begin = nullptr;
  char* end = nullptr;
  char name[16] = {};  // the process name the system gave this program (the server has its own)
};

void give_up(Server& s) {
  if (s.socket >= 0) ::close(s.socket);
  s.socket = -1;
  if (s.pid > 0) {
    int ignored = 0;
    (void)::waitpid(s.pid, &ignored, WNOHANG);
  }
  s.pid = -1;
}

// ---- in the child ----

void write_title(const TitleArea& area, const std::vector<std::string>& argv) {
  if (area.begin == nullptr || area.end <= area.begin) return;
  std::string title;
  for (const std::string& a : argv) {
    if (!title.empty()) title += ' ';
    title += a;
  }
  const std::size_t room = static_cast<std::size_t>(area.end - area.begin) - 1;
  const std::size_t n = std::min(room, title.size());
  std::memcpy(area.begin, title.data(), n);
  std::memset(area.begin + n, 0, room + 1 - n);
}

std::vector<std::string> take_strings(const char*& at, const char* end, std::uint32_t count, bool& ok) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < count && ok; ++i) {
    const void* zero = std::memchr(at, 0, static_cast<std::size_t>(end - at));
    if (zero == nullptr) {
      ok = false;
      break;
    }
    out.emplace_back(at);
    at = static_cast<const char*>(zero) + 1;
  }
  return out;
}

// One request as the child reads it. The descriptors are closed with it unless taken.
struct Request {
  std::vector<std::string> argv, env;
  std::string cwd;
  int streams[3] = {-1, -1, -1};
  int passed[3] = {-1, -1, -1};
  ~Request() {
    for (int fd : passed) {
      if (fd >= 0) ::close(fd);
    }
  }
};

enum class Read { request, bad, closed };

Read read_request(int sock, char* buffer, Request& r) {
  iovec iov{buffer, kLargestRequest};
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return Read::closed;  // the parent closed its end, or is gone

  std::size_t n_passed = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (n_passed < 3)
        r.passed[n_passed++] = fd;
      else
        ::close(fd);
    }
  }
  Header header;
  if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || static_cast<std::size_t>(got) < sizeof header)
    return Read::bad;
  std::memcpy(&header, buffer, sizeof header);
  const char* at = buffer + sizeof header;
  const char* end = buffer + got;
  bool ok = true;
  r.argv = take_strings(at, end, header.argc, ok);
  r.env = take_strings(at, end, header.envc, ok);
  const std::vector<std::string> cwd = take_strings(at, end, 1, ok);
  if (!ok || r.argv.empty()) return Read::bad;
  r.cwd = cwd.front();
  std::size_t next = 0;
  for (int target = 0; target < 3; ++target) {
    if ((header.streams & (1u << target)) == 0) continue;
    if (next >= n_passed) return Read::bad;
    r.streams[target] = r.passed[next++];
  }
  return Read::request;
}

// Becomes the parent's child, then waits for a request and runs it. `taken` tells the server
// that the request has been taken ('t': make the next child) or that the parent has gone ('e').
[[noreturn]] void ready_child(int sock, int taken, const TitleArea& area, fork_server::Entry entry, pid_t parent,
                              pid_t go_between) {
  ::setpgid(0, 0);
  // Wait for the go-between to end, which hands this process to the parent.
  for (int spins = 0;; ++spins) {
    const pid_t now = ::getppid();
    if (now == parent) break;
    if (now != go_between || spins > 2000000) ::_exit(127);
    ::sched_yield();
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent was gone before the signal was set
  spawning::reset_signals();

  // Not filled in advance: only the pages a request uses are touched.
  const std::unique_ptr<char[]> buffer(new char[kLargestRequest]);
  std::unique_ptr<Request> request;
  for (;;) {
    request = std::make_unique<Request>();
    const Read read = read_request(sock, buffer.get(), *request);
    if (read == Read::closed) {
      (void)::send(taken, "e", 1, MSG_NOSIGNAL);
      ::_exit(0);
    }
    const Answer answer = read == Read::request ? Answer{::getpid(), 0} : Answer{-1, EINVAL};
    if (::send(sock, &answer, sizeof answer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof answer)) ::_exit(0);
    if (read == Read::request) break;
  }
  Request& r = *request;
  (void)::send(taken, "t", 1, MSG_NOSIGNAL);  // a server already gone is no reason to stop
  ::close(taken);
  ::close(sock);

  for (int target = 0; target < 3; ++target) {
    if (!spawning::place(r.streams[target], target)) ::_exit(127);
  }
  for (int& fd : r.passed) {
    if (fd > 2) ::close(fd);
    fd = -1;
  }
  if (!r.cwd.empty() && ::chdir(r.cwd.c_str()) != 0) ::_exit(127);

  // The arguments and environment live on the heap from here on: the original strings are
  // overwritten by the command line.
  static std::vector<std::string> kept_args;
  static std::vector<std::string> kept_env;
  kept_args = std::move(r.argv);
  kept_env = std::move(r.env);
  static std::vector<char*> args;
  static std::vector<char*> vars;
  for (std::string& a : kept_args) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : kept_env) vars.push_back(e.data());
  vars.push_back(nullptr);
  environ = vars.data();
  static std::string name;
  name = kept_args.front();
  program_invocation_name = name.data();
  const std::size_t slash = name.rfind('/');
  program_invocation_short_name = name.data() + (slash == std::string::npos ? 0 : slash + 1);
  write_title(area, kept_args);
  ::prctl(PR_SET_NAME, area.name);
  std::exit(entry(static_cast<int>(kept_args.size()), args.data()));
}

// ---- in the server ----

// Keeps one child ready: makes it, waits until it has taken a request, makes the next. Ends when
// the parent has gone or a child cannot be made; the parent then spawns.
[[noreturn]] void serve(int sock, const TitleArea& area, fork_server::Entry entry, pid_t parent) {
  for (;;) {
    if (::getppid() != parent) ::_exit(0);
    int taken[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, taken) != 0) ::_exit(1);
    const pid_t go_between = ::fork();
    if (go_between == 0) {
      ::close(taken[0]);
      const pid_t me = ::getpid();
      const pid_t child = ::fork();
      if (child == 0) ready_child(sock, taken[1], area, entry, parent, me);
      if (child > 0) ::setpgid(child, child);  // also here, so that the group is there before anyone signals it
      ::_exit(child > 0 ? 0 : 1);
    }
    ::close(taken[1]);
    if (go_between < 0) ::_exit(1);
    int status = 0;
    while (::waitpid(go_between, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ::_exit(1);
    char word = 0;
    ssize_t got;
    do {
      got = ::read(taken[0], &word, 1);
    } while (got < 0 && errno == EINTR);
    ::close(taken[0]);
    if (got != 1 || word != 't') ::_exit(0);  // the parent has gone, or the child died waiting
  }
}

TitleArea title_area(int argc, char** argv) {
  TitleArea area;
  ::prctl(PR_GET_NAME, area.name);
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return area;
  area.begin = argv[0];
  char* end = argv[0];
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    if (argv[i] != end) break;
    end = argv[i] + std::strlen(argv[i]) + 1;
  }
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (*e != end) continue;
    end = *e + std::strlen(*e) + 1;
  }
  area.end = end;
  return area;
}

}  // namespace

namespace fork_server {

bool start(int argc, char** argv, Entry entry) {
  Server& s = server();
  if (s.socket >= 0) return true;
  if (std::getenv("KORVEL_VERIFY_NO_FORK_SERVER") != nullptr) return false;

  char self[4096];
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return false;
  self[len] = 0;

  // The children the server forks are orphaned on purpose and must come to this process.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  const TitleArea area = title_area(argc, argv);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  if (pid == 0) {
    ::close(pair[0]);
    ::setpgid(0, 0);  // out of the terminal's reach: a Ctrl-C is the parent's to handle
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    ::prctl(PR_SET_NAME, "korvel-forks");
    // What `ps` shows for the server and for a child still waiting to be asked.
    write_title(area, {argc > 0 && argv[0] ? std::string(argv[0]) : std::string("korvel"), "(fork server)"});
    for (int target = 0; target < 3; ++target) (void)spawning::place(-1, target);
    serve(pair[1], area, entry, parent);
  }
  ::close(pair[1]);
  s.socket = pair[0];
  s.pid = pid;
  s.program = self;
  return true;
}

bool running() {
  Server& s = server();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.socket >= 0;
}

}  // namespace fork_server

namespace spawning {

std::optional<int> fork_from_server(const Spawn& request) {
  Server& s = server();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.socket < 0 || request.paths.size() != 1 || request.paths.front() != s.program) return std::nullopt;

  Header header;
  header.argc = static_cast<std::uint32_t>(request.argv.size());
  header.envc = static_cast<std::uint32_t>(request.env.size());
  std::string body(reinterpret_cast<const char*>(&header), sizeof header);
  int fds[3];
  std::size_t n_fds = 0;
  const int streams[3] = {request.in, request.out, request.err};
  for (int target = 0; target < 3; ++target) {
    if (streams[target] < 0) continue;
    header.streams |= 1u << target;
    fds[n_fds++] = streams[target];
  }
  std::memcpy(body.data(), &header, sizeof header);
  for (const auto* list : {&request.argv, &request.env}) {
    for (const std::string& item : *list) {
      body += item;
      body += '\0';
    }
  }
  body += request.cwd;
  body += '\0';
  if (body.size() > kLargestRequest) return std::nullopt;

  iovec iov{body.data(), body.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (n_fds > 0) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(n_fds * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(n_fds * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, n_fds * sizeof(int));
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(s.socket, &msg, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && errno == EMSGSIZE) return std::nullopt;  // too large for one request: spawned instead
  if (sent != static_cast<ssize_t>(body.size())) {
    give_up(s);
    return std::nullopt;
  }

  // The ready child answers. A server that has ended makes no more children, so once it is gone
  // only a child that was ready already can answer, and it does so at once.
  Answer answer;
  ssize_t got = -1;
  int waited = 0;
  int since_gone = -1;
  while (waited < kAnswerMs && since_gone < kAfterServerMs) {
    pollfd p{s.socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      do {
        got = ::recv(s.socket, &answer, sizeof answer, 0);
      } while (got < 0 && errno == EINTR);
      break;
    }
    waited += 50;
    if (since_gone >= 0) {
      since_gone += 50;
    } else {
      int ignored = 0;
      if (::waitpid(s.pid, &ignored, WNOHANG) == s.pid) {
        s.pid = -1;
        since_gone = 0;
      }
    }
  }
  if (got != static_cast<ssize_t>(sizeof answer)) {
    give_up(s);
    return std::nullopt;
  }
  if (answer.pid <= 0) return std::nullopt;  // the server could not fork it: spawned instead
  return static_cast<int>(answer.pid);
}

}  // namespace spawning

}  // namespace korvel::platform
