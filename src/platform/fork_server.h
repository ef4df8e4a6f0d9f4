// Children of this program that start in a millisecond. A small server, made from this program's
// image before it starts any thread, forks each child that runs this program's own executable and
// calls the entry point in it with the child's arguments, environment and standard streams; the
// child becomes this process's own child, as if it had been spawned. Children of other programs,
// and every child once the server is gone, are spawned as before.
#pragma once

namespace korvel::platform::fork_server {

// The function a forked child runs instead of `main`; the process ends with what it returns.
using Entry = int (*)(int argc, char** argv);

// Starts the server; call it first in `main`, before any other thread exists. Does nothing when
// the environment variable KORVEL_VERIFY_NO_FORK_SERVER is set. False when no server runs.
bool start(int argc, char** argv, Entry entry);

// True while a server is there to fork children.
bool running();

}  // namespace korvel::platform::fork_server
