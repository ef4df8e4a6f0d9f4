/*
 * Holds one process-wide list of lines behind a mutex; readers get a copy.
 */
#include "host/remarks.h"

#include <algorithm>
#include <mutex>

namespace korvel::host {

namespace {

std::mutex g_lock;
std::vector<std::string> g_remarks;

}  // namespace

void remark(std::string text) {
  std::lock_guard guard(g_lock);
  // Checked under the same lock as the append, so two threads cannot both add one text.
  if (g_remarks.size() >= kRemarks || std::find(g_remarks.begin(), g_remarks.end(), text) != g_remarks.end()) return;
  g_remarks.push_back(std::move(text));
}

std::vector<std::string> remarks() {
  std::lock_guard guard(g_lock);
  return g_remarks;
}

void forget_remarks() {
  std::lock_guard guard(g_lock);
  g_remarks.clear();
}

}  // namespace korvel::host
