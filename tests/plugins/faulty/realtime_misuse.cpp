#include "faulty/realtime_misuse.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace korvel::plugins::faulty {

void RealtimeMisuse::on_block(Kind kind) {
    switch (kind) {
        case Kind::alloc_in_process: grow_scratch(); break;
        case Kind::lock_in_process: wait_for_lock(); break;
        case Kind::sleep_in_process: nap(); break;
        case Kind::file_in_process: log_block(); break;
        default: break;
    }
}

RealtimeMisuse::~RealtimeMisuse() { std::free(scratch_); }

__attribute__((noinline)) void RealtimeMisuse::grow_scratch() {
    std::free(scratch_);
    scratch_ = std::malloc(4096);
    if (scratch_ != nullptr) std::memset(scratch_, 0, 64);
}

__attribute__((noinline)) void RealtimeMisuse::wait_for_lock() {
    pthread_mutex_lock(&mutex_);
    asm volatile("" ::: "memory");
    pthread_mutex_unlock(&mutex_);
}

__attribute__((noinline)) void RealtimeMisuse::nap() {
    const timespec pause{0, 1000};
    nanosleep(&pause, nullptr);
}

__attribute__((noinline)) void RealtimeMisuse::log_block() {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    static const char line[] = "block\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line, sizeof line - 1);
    ::close(fd);
}

}  // namespace korvel::plugins::faulty
