// A run stopped from outside (Ctrl-C, a CI job's time-out, a closed terminal): SIGINT, SIGTERM and
// SIGHUP end the children and what they started, quit the test copies they noted, remove the
// filming pass's picture folder and the temporary files of writes under way, and end the program
// with 128 + the signal's number. A second signal ends it at once.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace korvel::interrupt {

// Arms the handling; call it before any other thread starts. A run of scenarios (`scenarios`) says
// on standard error how far it came: "korvel: interrupted; {n} of {m} scenarios had finished".
void arm(bool scenarios);

// The line printed when a run of scenarios is stopped.
std::string interrupted_line(std::size_t finished, std::size_t total);

// The pid file of a running scenario: the test copy it names is quit on a stop.
void note_pid_file(const std::filesystem::path& file);
void forget_pid_file(const std::filesystem::path& file);
// Notes the pid file while it lives.
class NotedPidFile {
 public:
  explicit NotedPidFile(std::filesystem::path file) : file_(std::move(file)) { note_pid_file(file_); }
  ~NotedPidFile() { forget_pid_file(file_); }
  NotedPidFile(const NotedPidFile&) = delete;
  NotedPidFile& operator=(const NotedPidFile&) = delete;

 private:
  std::filesystem::path file_;
};

// The filming pass's picture folder: removed on a stop, unless KORVEL_VERIFY_KEEP is set.
void note_picture_folder(const std::filesystem::path& folder);
void forget_picture_folder();

}  // namespace korvel::interrupt
