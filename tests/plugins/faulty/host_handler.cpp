#include "faulty/host_handler.h"

#include <atomic>

namespace korvel::plugins::faulty {

namespace {
std::atomic<vst3::IComponentHandler*> g_handler{nullptr};
}

void keep_host_handler(vst3::IComponentHandler* handler) { g_handler.store(handler); }

vst3::IComponentHandler* host_handler() { return g_handler.load(); }

}  // namespace korvel::plugins::faulty
