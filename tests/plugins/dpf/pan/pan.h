// DpfPan's parameters and the gains they give, shared by its processor and its editor.
#pragma once

#include <cstdint>

namespace dpf_pan {

enum Param : uint32_t { kBalance, kSwap, kParamCount };

// Balance runs from -100 % (left only) to +100 % (right only); each side keeps full gain until
// the balance moves away from it.
inline float left_gain(float balance_percent) { return balance_percent <= 0.0f ? 1.0f : 1.0f - balance_percent / 100.0f; }
inline float right_gain(float balance_percent) { return balance_percent >= 0.0f ? 1.0f : 1.0f + balance_percent / 100.0f; }

}  // namespace dpf_pan
