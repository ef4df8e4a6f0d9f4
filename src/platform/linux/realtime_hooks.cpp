// The C library calls a real-time thread must not make, defined in korvel's own
// executable so that a loaded plug-in (and the C++ runtime it calls through, such as
// operator new) reaches these first. Each one costs a thread-local test and passes
// straight to the C library unless a realtime::Watch is alive on the calling thread.
//
// Built into the korvel executable only (and the programs that test this file): the
// definitions interpose process-wide, so the unit-test programs stay without them.
//
// Allocation goes to glibc's own entry points (__libc_malloc and kin), which need no
// symbol lookup and so work from the first allocation of the process. Under
// AddressSanitizer or ThreadSanitizer the sanitizer's allocator owns malloc and free:
// defining them here would route memory around it, so those builds watch no
// allocation (realtime::watches answers false) and keep every other hook, which
// forward through the sanitizer's interceptors by RTLD_NEXT.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "platform/linux/realtime_state.h"

// gcc names its sanitizers with macros, clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KORVEL_SANITIZER_OWNS_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEL_SANITIZER_OWNS_MALLOC 1
#endif

#if defined(KORVEL_SANITIZER_OWNS_MALLOC)
#define KORVEL_WATCH_ALLOCATION 0
#else
#define KORVEL_WATCH_ALLOCATION 1
#endif

namespace rt = korvel::platform::realtime;

namespace {

// Always inlined, so that the return address is the hook's: where its caller called it.
__attribute__((always_inline)) inline void count(rt::Kind kind) {
  if (__builtin_expect(rt::detail::armed, 0)) rt::detail::note(kind, __builtin_return_address(0));
}

// The next definition of a symbol after this executable's (the C library's, or a
// sanitizer's interceptor), looked up on first use.
void* next_definition(std::atomic<void*>& cached, const char* name) {
  void* fn = cached.load(std::memory_order_relaxed);
  if (fn == nullptr) {
    fn = dlsym(RTLD_NEXT, name);
    cached.store(fn, std::memory_order_relaxed);
  }
  return fn;
}

__attribute__((constructor)) void announce() { rt::detail::hooks_present(KORVEL_WATCH_ALLOCATION != 0); }

}  // namespace

// A hook that counts one kind and forwards its arguments to the next definition.
#define KORVEL_FORWARD(kind, ret, name, params, args)                      \
  extern "C" ret name params {                                             \
    count(rt::Kind::kind);                                                 \
    static std::atomic<void*> next{nullptr};                               \
    return reinterpret_cast<decltype(&name)>(next_definition(next, #name)) args; \
  }

#if KORVEL_WATCH_ALLOCATION
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);

void* malloc(size_t size) {
  count(rt::Kind::alloc);
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  count(rt::Kind::alloc);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  count(rt::Kind::alloc);
  return __libc_realloc(p, size);
}
void free(void* p) {
  if (p != nullptr) count(rt::Kind::release);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  count(rt::Kind::alloc);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  count(rt::Kind::alloc);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  count(rt::Kind::alloc);
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) {
  count(rt::Kind::alloc);
  return __libc_valloc(size);
}
void* pvalloc(size_t size) {
  count(rt::Kind::alloc);
  return __libc_pvalloc(size);
}
}
#endif

// Waits on locks, conditions, semaphores and threads.
KORVEL_FORWARD(lock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
KORVEL_FORWARD(lock, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
KORVEL_FORWARD(lock, int, pthread_mutex_clocklock, (pthread_mutex_t * m, clockid_t c, const struct timespec* t),
               (m, c, t))
KORVEL_FORWARD(lock, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
KORVEL_FORWARD(lock, int, pthread_cond_timedwait,
               (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
KORVEL_FORWARD(lock, int, pthread_cond_clockwait,
               (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
KORVEL_FORWARD(lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
KORVEL_FORWARD(lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
KORVEL_FORWARD(lock, int, sem_wait, (sem_t * s), (s))
KORVEL_FORWARD(lock, int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
KORVEL_FORWARD(lock, int, pthread_join, (pthread_t t, void** r), (t, r))

// Sleeps.
KORVEL_FORWARD(sleep, unsigned, sleep, (unsigned s), (s))
KORVEL_FORWARD(sleep, int, usleep, (useconds_t u), (u))
KORVEL_FORWARD(sleep, int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r))
KORVEL_FORWARD(sleep, int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* r),
               (c, f, t, r))

// Blocking file calls.
KORVEL_FORWARD(file, int, creat, (const char* p, mode_t m), (p, m))
KORVEL_FORWARD(file, int, close, (int fd), (fd))
KORVEL_FORWARD(file, ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
KORVEL_FORWARD(file, ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
KORVEL_FORWARD(file, ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
KORVEL_FORWARD(file, ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
KORVEL_FORWARD(file, ssize_t, pread64, (int fd, void* b, size_t n, off64_t o), (fd, b, n, o))
KORVEL_FORWARD(file, ssize_t, pwrite64, (int fd, const void* b, size_t n, off64_t o), (fd, b, n, o))
KORVEL_FORWARD(file, ssize_t, readv, (int fd, const struct iovec* v, int n), (fd, v, n))
KORVEL_FORWARD(file, ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))
KORVEL_FORWARD(file, int, fsync, (int fd), (fd))
KORVEL_FORWARD(file, int, fdatasync, (int fd), (fd))
KORVEL_FORWARD(file, FILE*, fopen, (const char* p, const char* m), (p, m))
KORVEL_FORWARD(file, FILE*, fopen64, (const char* p, const char* m), (p, m))
KORVEL_FORWARD(file, int, fclose, (FILE * f), (f))
KORVEL_FORWARD(file, size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
KORVEL_FORWARD(file, size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
KORVEL_FORWARD(file, int, fflush, (FILE * f), (f))

// open and its kin take a mode only when they may create the file.
#define KORVEL_OPEN(name, params, args)                                                    \
  extern "C" int name params {                                                             \
    count(rt::Kind::file);                                                                 \
    mode_t mode = 0;                                                                       \
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {                      \
      va_list more;                                                                        \
      va_start(more, flags);                                                               \
      mode = static_cast<mode_t>(va_arg(more, int));                                       \
      va_end(more);                                                                        \
    }                                                                                      \
    static std::atomic<void*> next{nullptr};                                               \
    return reinterpret_cast<int (*) params>(next_definition(next, #name)) args;            \
  }
KORVEL_OPEN(open, (const char* path, int flags, ...), (path, flags, mode))
KORVEL_OPEN(open64, (const char* path, int flags, ...), (path, flags, mode))
KORVEL_OPEN(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
KORVEL_OPEN(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))

// Process calls. (vfork is left alone: a wrapper's frame cannot outlive the shared stack.)
KORVEL_FORWARD(process, pid_t, fork, (), ())
KORVEL_FORWARD(process, int, execve, (const char* p, char* const a[], char* const e[]), (p, a, e))
KORVEL_FORWARD(process, int, execv, (const char* p, char* const a[]), (p, a))
KORVEL_FORWARD(process, int, execvp, (const char* p, char* const a[]), (p, a))
KORVEL_FORWARD(process, int, execvpe, (const char* p, char* const a[], char* const e[]), (p, a, e))
KORVEL_FORWARD(process, int, posix_spawn,
               (pid_t * pid, const char* p, const posix_spawn_file_actions_t* f, const posix_spawnattr_t* a,
                char* const v[], char* const e[]),
               (pid, p, f, a, v, e))
KORVEL_FORWARD(process, int, posix_spawnp,
               (pid_t * pid, const char* p, const posix_spawn_file_actions_t* f, const posix_spawnattr_t* a,
                char* const v[], char* const e[]),
               (pid, p, f, a, v, e))
KORVEL_FORWARD(process, int, system, (const char* c), (c))
KORVEL_FORWARD(process, FILE*, popen, (const char* c, const char* m), (c, m))
KORVEL_FORWARD(process, pid_t, waitpid, (pid_t p, int* s, int o), (p, s, o))
