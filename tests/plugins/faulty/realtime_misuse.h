// What the modes "alloc-in-process", "lock-in-process", "sleep-in-process" and
// "file-in-process" do inside every process call: the calls a real-time thread must not
// make, each from a function of its own so that a host can name where it happened.
#pragma once

#include <pthread.h>

#include "faulty/mode.h"

namespace korvel::plugins::faulty {

class RealtimeMisuse {
public:
    // Makes the mode's call, if the mode is one of the four; nothing otherwise.
    void on_block(Kind kind);
    ~RealtimeMisuse();

private:
    void grow_scratch();    // frees the last block's buffer and allocates a new one
    void wait_for_lock();   // takes and releases a mutex (the POSIX call itself, so that the
                            // call site is this function at every optimisation level)
    void nap();             // sleeps for a microsecond
    void log_block();       // opens /dev/null, writes a line and closes it

    void* scratch_ = nullptr;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace korvel::plugins::faulty
