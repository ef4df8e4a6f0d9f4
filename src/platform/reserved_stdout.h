// Keeping the process's standard output for one writer. A process that runs foreign code (a plug-in
// that prints) takes a private copy of its standard output first and points descriptor 1 at standard
// error, so that whatever else is printed cannot mix with the lines written through the copy.
#pragma once

#include <string_view>

namespace korvel::platform {

class ReservedStdout {
 public:
  // Flushes C and C++ standard output, duplicates descriptor 1 (not inherited by programs this
  // process starts) and redirects descriptor 1 to standard error.
  ReservedStdout();
  ~ReservedStdout();
  ReservedStdout(const ReservedStdout&) = delete;
  ReservedStdout& operator=(const ReservedStdout&) = delete;

  // Writes every byte to the original standard output; false when it could not.
  bool write(std::string_view bytes);
  // Closes the copy, so that the reader sees the end of the output once nothing else holds it.
  void close();

 private:
  int fd_ = -1;
};

}  // namespace korvel::platform
