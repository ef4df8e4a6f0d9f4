// Faults.so: a binary that tests describe in Turtle of their own, to meet the faults of a bundle
// one at a time. It lists "https://korvel.dev/plugins/lv2-faults#needs-feature" (a gain that
// works when made), "...#needs-option" (the same) and "...#refuses" (whose instantiate gives no
// instance). The Turtle that
// names them lives in the tests.
#include <cstring>

#include <lv2/core/lv2.h>

namespace {

struct Pass {
  const float* in = nullptr;
  float* out = nullptr;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new Pass; }
LV2_Handle refuse(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return nullptr; }

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
  auto* pass = static_cast<Pass*>(instance);
  if (port == 0) pass->in = static_cast<const float*>(data);
  if (port == 1) pass->out = static_cast<float*>(data);
}

void run(LV2_Handle instance, uint32_t frames) {
  auto* pass = static_cast<Pass*>(instance);
  if (pass->in != nullptr && pass->out != nullptr) std::memmove(pass->out, pass->in, sizeof(float) * frames);
}

void cleanup(LV2_Handle instance) { delete static_cast<Pass*>(instance); }
const void* extension_data(const char*) { return nullptr; }

const LV2_Descriptor kDescriptors[] = {
    {"https://korvel.dev/plugins/lv2-faults#needs-feature", instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#refuses", refuse, connect_port, nullptr, run, nullptr, cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#needs-option", instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
