// What the host has to say about a plug-in's conduct that its format allows: a line a maker may
// want to read, never a failure. The rig shows each as a note under the step during which it came.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvel::host {

// Keeps the line once: a text already kept is not kept again. At most kRemarks are kept.
void remark(std::string text);
inline constexpr std::size_t kRemarks = 16;

// Every line kept since the last `forget_remarks`, in the order they came.
std::vector<std::string> remarks();
void forget_remarks();

}  // namespace korvel::host
