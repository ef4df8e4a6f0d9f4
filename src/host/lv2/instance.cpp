/*
 * Runs the main-thread life of one LV2 plug-in: checks it against what korvel provides, makes it
 * through lilv, feeds its control and property values, saves and restores its state, and tears it
 * down. Plug-in calls that must not meet a block go through Hold, which raises a flag in the
 * shared Core, waits for a running block and then keeps work() out. Values cross to the audio side
 * as atomics with change counters, atoms through two message rings. Where both are needed, the
 * Hold is taken before the lilv world's lock. A plug-in whose work() never returns is set aside
 * for the life of the process instead of being freed.
 */
#include "host/lv2/instance.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include "host/lv2/world.h"
#include "host/remarks.h"
#include "platform/process_id.h"
#include "platform/window.h"

namespace korvel::host::lv2 {

namespace fs = std::filesystem;

namespace {

// The URI that names the state as the subject of the Turtle save() writes.
constexpr const char* kStateUri = "urn:korvel:state";

bool contains(std::span<const std::string_view> list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Allocated once and never destroyed, so neither the lock nor the path it guards can go away under
// code that still runs while the process exits.
std::mutex& root_lock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}
fs::path& root() {
  static fs::path* const folder = new fs::path;
  return *folder;
}

// Makes a fresh folder per instance and gives its path, or an empty path when none could be made,
// which create() turns into a refusal.
fs::path make_scratch() {
  std::error_code ec;
  fs::path base;
  {
    // Only the copy is made under the lock; the file system is touched after it is released.
    std::lock_guard guard(root_lock());
    base = root();
  }
  if (base.empty()) base = fs::temp_directory_path(ec);
  if (ec || base.empty()) base = "/tmp";
  // An error here is not looked at: if the folder is missing after this, mkdtemp below fails and
  // reports it.
  fs::create_directories(base, ec);
  // mkdtemp replaces the six X in place, so the pattern must be a writable string and holds the
  // real name afterwards: process 4711 might get korvel-lv2-4711-aB3xYz.
  std::string pattern = (base / fmt::format("korvel-lv2-{}-XXXXXX", platform::process_id())).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

class Instance::Hold {
 public:
  // Raises `held`, then waits for the block in progress, then for a work() in progress. A wait
  // that runs out leaves an error in status() and does not throw, so each caller decides whether
  // to go on: activate and save give up, cleanup goes on.
  Hold(Core& core, const std::string& name, const char* call) : core_(core) {
    // The flag is raised before in_block is read, both sequentially consistent. If a block marks
    // itself first and then looks at `held`, at least one side sees the other; with weaker
    // ordering both could miss.
    const bool was = core_.held.exchange(true, std::memory_order_seq_cst);
    // A hold made while another stands is not the owner: it leaves the flag up when it goes, so
    // the outer hold stays in force.
    owner_ = !was;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (core_.in_block.load(std::memory_order_seq_cst)) {
      if (std::chrono::steady_clock::now() > until) {
        status_ = error(fmt::format("{}: {} while a block ran, which did not end within a second", name, call));
        break;
      }
      std::this_thread::yield();
    }
    // nor beside a work(): one that does not end within its time is one line, as a block is
    if (owner_ && core_.worker && core_.worker->attached()) {
      // Only the owner takes the worker's lock. An inner hold on the same thread would wait for a
      // mutex its own outer hold has, and std::timed_mutex is not recursive.
      quiet_ = std::unique_lock(core_.worker->calls(), std::defer_lock);
      // Testing status_ keeps the first error: if a block already overran its second, that line is
      // reported and not the one about work().
      if (!quiet_.try_lock_for(kWorkWait) && status_)
        status_ = error(fmt::format("{}: {} while its work() ran, which did not end within {} seconds", name, call, kWorkWait.count()));
    }
  }
  ~Hold() {
    release_worker();
    if (owner_) core_.held.store(false, std::memory_order_seq_cst);
  }
  const Status& status() const { return status_; }
  // Lets work() run again before the hold ends: before the worker is stopped, which waits for it.
  void release_worker() {
    // The destructor calls this again after an early release, and the lock may never have been
    // taken; unlocking a unique_lock that owns nothing throws.
    if (quiet_.owns_lock()) quiet_.unlock();
  }

 private:
  static constexpr std::chrono::seconds kWorkWait{10};
  Core& core_;
  bool owner_ = false;
  Status status_;
  std::unique_lock<std::timed_mutex> quiet_;
};

void set_scratch_root(const fs::path& folder) {
  std::lock_guard guard(root_lock());
  root() = folder;
}

const char* state_text(State state) {
  switch (state) {
    case State::inactive: return "inactive";
    case State::active: return "active";
    case State::ended: return "ended";
  }
  return "?";
}

// Refuses before anything is made when the URI, the Turtle or a required feature or option rules
// the plug-in out. After that it fills the shared arrays with starting values, instantiates, and
// loads the default state; a failure in the last two goes through end(), which removes the scratch
// folder too.
Result<std::unique_ptr<Instance>> Instance::create(std::shared_ptr<const Bundle> bundle, const std::string& uri, double rate) {
  const auto found = std::find_if(bundle->plugins.begin(), bundle->plugins.end(), [&](const PluginInfo& p) { return p.uri == uri; });
  if (found == bundle->plugins.end()) return error(fmt::format("{} has no plug-in {}", bundle->path.string(), uri));
  if (!found->unsound.empty()) return error(found->unsound);
  for (const std::string& feature : found->required_features)
    if (!contains(provided_features(), feature))
      return error(fmt::format("{} requires the feature {}, which korvel does not provide", uri, feature));
  for (const std::string& option : found->required_options)
    if (!contains(provided_options(), option))
      return error(fmt::format("{} requires the option {}, which korvel does not pass", uri, option));
  std::unique_ptr<Instance> made(new Instance);
  // Moving the shared pointer leaves the Bundle where it is, so `found` stays valid. Holding
  // bundle_ is what keeps info_, a plain pointer into its plug-in list, alive.
  made->bundle_ = std::move(bundle);
  made->info_ = &*found;
  made->core_->info = made->info_;
  // The list must have its full length before instantiate(), which assigns to its entries by index
  // and does not add any.
  for (const Port& p : made->info_->ports) made->core_->ports.push_back(p.at_rate(rate));
  made->scratch_ = make_scratch();
  if (made->scratch_.empty()) return error(fmt::format("{}: no scratch folder could be made for it", uri));
  const std::size_t n = made->ports().size();
  // These arrays keep their size and address for the instance's life, since the plug-in is given
  // pointers into `values`. make_unique starts every entry at zero.
  made->core_->values = std::make_unique<float[]>(n);
  made->core_->host = std::make_unique<std::atomic<float>[]>(n);
  made->core_->host_serial = std::make_unique<std::atomic<std::uint32_t>[]>(n);
  made->saving_.resize(n);
  for (const Port& p : made->ports()) {
    // The bounds are put in order first because std::clamp is undefined when the low one exceeds
    // the high one. With min 1, max 0 and default 2 the range becomes 0 to 1 and the port starts
    // at 1. Outputs and other ports start at 0.
    const float start = p.control_input() ? std::clamp(p.default_value, std::min(p.min, p.max), std::max(p.min, p.max)) : 0.0f;
    made->core_->values[p.index] = start;
    made->core_->host[p.index].store(start);
  }
  const std::size_t k = made->info_->properties.size();
  made->core_->property_host = std::make_unique<std::atomic<float>[]>(k);
  made->core_->property_serial = std::make_unique<std::atomic<std::uint32_t>[]>(k);
  made->core_->property_told = std::make_unique<std::atomic<float>[]>(k);
  for (std::size_t i = 0; i < k; ++i) {
    const Port& range = made->info_->properties[i].range;
    // Taking the default to its normalized value and back stores a value the range's own mapping
    // yields, not the raw number from the Turtle.
    const float start = range.plain(range.normalized(range.default_value));
    made->core_->property_host[i].store(start);
    made->core_->property_told[i].store(start);
  }
  Status ok = made->instantiate(rate);
  if (ok) ok = made->load_default_state();
  // A default state has already been learned from in apply(); this call serves the plug-ins that
  // have none, whose properties would otherwise stay at their Turtle defaults.
  if (ok) made->learn_properties();
  if (!ok) {
    made->end();
    return error(ok.message());
  }
  return made;
}

Instance::~Instance() { end(); }

Status Instance::instantiation_call(const char* call) const {
  if (!platform::on_main_thread()) return error(fmt::format("{}: {} off the main thread", info_->name, call));
  if (state() == State::ended) return error(fmt::format("{}: {} once it ended", info_->name, call));
  return {};
}

// Serves both the first making and reinstantiate(). It expects no live instance in the Core, and
// on refusal drops the new worker and features again, leaving the instance pointer null.
Status Instance::instantiate(double rate) {
  Core& c = *core_;
  // The worker comes first because Features is given a pointer to it, and the plug-in may use its
  // features from within its instantiate.
  c.worker = std::make_unique<Worker>();
  c.features = std::make_unique<Features>(rate, scratch_, c.worker.get(), info_->block_shape);
  LilvInstance* made = nullptr;
  {
    World& w = world();
    std::lock_guard guard(w.lock);
    made = lilv_plugin_instantiate(info_->plugin, rate, c.features->list());
  }
  if (made == nullptr) {
    c.worker.reset();
    c.features.reset();
    return error(fmt::format("{}: its instantiate gave no instance", info_->uri));
  }
  c.instance = made;
  c.rate = rate;
  // Scaled afresh from the bundle's ports, never from the previous list, so a second change of
  // rate does not build on the first.
  for (std::size_t i = 0; i < c.ports.size(); ++i) c.ports[i] = info_->ports[i].at_rate(rate);
  // Control ports alone are connected here, each to its own float in `values`; the other kinds are
  // not connected by this function.
  for (const Port& p : ports())
    if (p.kind == PortKind::control) lilv_instance_connect_port(made, p.index, &c.values[p.index]);
  const auto* work = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(made, LV2_WORKER__interface));
  c.worker->attach(lilv_instance_get_handle(made), work);
  // The release store comes after the pointer, rate, ports and worker are set, so a thread that
  // reads the state with acquire sees them all.
  c.state.store(State::inactive, std::memory_order_release);
  c.generation.fetch_add(1, std::memory_order_acq_rel);
  return {};
}

// What the instances whose work() never returned hold: the plug-in, its worker and its features,
// kept for the life of the process, as the work still running may reach them.
struct Abandoned {
  LilvInstance* instance;
  std::unique_ptr<Worker> worker;
  std::unique_ptr<Features> features;
};
// Never destroyed, so work() still running at process exit does not lose the worker and features
// it may be using.
std::vector<Abandoned>& abandoned() {
  static auto* const kept = new std::vector<Abandoned>;
  return *kept;
}

// Waits out the block and work(), stops the worker, then frees the plug-in and keeps its unread
// log lines for take_log(). With no instance it does nothing, so it can follow a failed
// instantiate.
void Instance::cleanup() {
  Core& c = *core_;
  if (c.instance == nullptr) return;
  Hold hold(c, info_->name, "cleanup");  // a block still running after a second is not waited for longer
  hold.release_worker();
  if (c.worker && !c.worker->stop()) {
    // its work() never answered: the plug-in cannot go while it runs, so it stays, unused
    if (!fault_ && !fault_told_) fault_ = never_answered();
    // The lines are taken before the features move away below, as take_log() cannot reach them
    // afterwards.
    for (std::string& line : c.features->log().take()) log_.push_back(std::move(line));
    abandoned().push_back({c.instance, std::move(c.worker), std::move(c.features)});
    c.instance = nullptr;
    return;
  }
  {
    World& w = world();
    std::lock_guard guard(w.lock);
    lilv_instance_free(c.instance);
  }
  c.instance = nullptr;
  if (c.features) {
    Log& log = c.features->log();
    // take() may itself raise the count, so only the growth is added: 3 before and 5 after adds 2,
    // and lines already reported are not counted twice.
    const std::uint64_t lost = log.lost();
    for (std::string& line : log.take()) log_.push_back(std::move(line));
    log_lost_ += log.lost() - lost;
  }
}

Status Instance::activate() {
  if (Status ok = instantiation_call("activate"); !ok) return ok;
  if (state() != State::inactive) return error(fmt::format("{}: activate while {}", info_->name, state_text(state())));
  Hold hold(*core_, info_->name, "activate");
  if (!hold.status()) return hold.status();
  lilv_instance_activate(core_->instance);
  // Active is published only after the plug-in's activate has returned; deactivate() does the
  // reverse and withdraws it before the call. A thread that sees `active` is thus never ahead of
  // the plug-in.
  core_->state.store(State::active, std::memory_order_release);
  return {};
}

Status Instance::deactivate() {
  if (Status ok = instantiation_call("deactivate"); !ok) return ok;
  if (state() != State::active) return error(fmt::format("{}: deactivate while {}", info_->name, state_text(state())));
  Hold hold(*core_, info_->name, "deactivate");
  if (!hold.status()) return hold.status();
  core_->state.store(State::inactive, std::memory_order_release);
  lilv_instance_deactivate(core_->instance);
  return {};
}

// The state must be saved while the old instance lives, and a failed save leaves that instance in
// place. Once it is cleaned up there is no way back: if the new one is refused, the state stays
// `ended`.
Status Instance::reinstantiate(double rate) {
  if (Status ok = instantiation_call("instantiate"); !ok) return ok;
  if (state() == State::active) (void)deactivate();
  auto kept = save();
  if (!kept) return error(kept.message());
  // Marked ended while no plug-in exists. instantiate() sets it to inactive again, without which
  // restore() below would be refused.
  core_->state.store(State::ended, std::memory_order_release);
  cleanup();
  if (Status made = instantiate(rate); !made) return made;
  return restore(*kept);
}

void Instance::end() {
  // True after a first end(), so the destructor running after an explicit call does nothing.
  if (state() == State::ended && core_->instance == nullptr) return;
  if (state() == State::active) (void)deactivate();
  core_->state.store(State::ended, std::memory_order_release);
  cleanup();
  core_->worker.reset();
  std::error_code ec;
  if (!scratch_.empty()) fs::remove_all(scratch_, ec);
}

float Instance::host_value(std::uint32_t index) const {
  return index < ports().size() ? core_->host[index].load(std::memory_order_relaxed) : 0.0f;
}

// Records an edit for the next block; indexes out of range and ports that are not control inputs
// are ignored. The value is not clamped to the port's range here.
void Instance::set_host_value(std::uint32_t index, float plain) {
  if (index >= ports().size() || !ports()[index].control_input()) return;
  // The value is written before the counters, which are bumped with release: a block that acquires
  // a moved counter also sees the new value. Bumping first could make it take over the old one.
  core_->host[index].store(plain, std::memory_order_relaxed);
  core_->host_serial[index].fetch_add(1, std::memory_order_release);
  core_->host_changes.fetch_add(1, std::memory_order_release);
}

void Instance::follow_port(std::uint32_t index, float plain) {
  // No counter moves, so a block does not take this for an edit and write it over what automation
  // set.
  if (index < ports().size() && ports()[index].control_input()) core_->host[index].store(plain, std::memory_order_relaxed);
}

float Instance::value(std::uint32_t index) const { return index < ports().size() ? core_->values[index] : 0.0f; }

float Instance::property_value(std::size_t k) const {
  if (k >= info_->properties.size()) return 0.0f;
  // Writable properties read the host's own value; a read-only one has no host edits, so only what
  // the plug-in told counts.
  return (info_->properties[k].writable ? core_->property_host[k] : core_->property_told[k]).load(std::memory_order_relaxed);
}

void Instance::set_property(std::size_t k, float plain) {
  if (k >= info_->properties.size() || !info_->properties[k].writable) return;
  core_->property_host[k].store(plain, std::memory_order_relaxed);
  core_->property_serial[k].fetch_add(1, std::memory_order_release);
  core_->host_changes.fetch_add(1, std::memory_order_release);
}

void Instance::follow_property(std::size_t k, float plain) {
  if (k < info_->properties.size()) core_->property_host[k].store(plain, std::memory_order_relaxed);
}

// The store callback learn_properties() hands to the plug-in's save. Each key that matches a
// numeric property updates both the host's value and the told one. Whatever it cannot use is
// answered with success, so the plug-in carries on and the later keys still arrive.
LV2_State_Status Instance::store_fn(LV2_State_Handle self_ptr, std::uint32_t key, const void* value, std::size_t size,
                                    std::uint32_t type, std::uint32_t) {
  auto* self = static_cast<Instance*>(self_ptr);
  if (self == nullptr || value == nullptr || size > sizeof(std::uint64_t)) return LV2_STATE_SUCCESS;
  const auto& properties = self->info_->properties;
  const auto found = std::find_if(properties.begin(), properties.end(), [&](const Property& p) { return p.urid == key; });
  if (found == properties.end()) return LV2_STATE_SUCCESS;
  // Rebuilds an atom, header then body, because number_in reads one. A float arrives with size 4
  // and fills the first four of the eight body bytes; the size test above keeps the copy inside
  // them.
  struct {
    LV2_Atom atom;
    std::uint64_t body;
  } atom{{static_cast<std::uint32_t>(size), type}, 0};
  std::memcpy(&atom.body, value, size);
  if (const auto number = number_in(&atom.atom, NumberTypes::make())) {
    const auto k = static_cast<std::size_t>(found - properties.begin());
    // Uses follow and not set: the plug-in holds this value already, and set_property would send
    // it back with the next block.
    self->follow_property(k, *number);
    self->core_->property_told[k].store(*number, std::memory_order_relaxed);
  }
  return LV2_STATE_SUCCESS;
}

// Does nothing for a plug-in without numeric properties or without a save function, which leaves
// the values as they were.
void Instance::learn_properties() {
  if (info_->properties.empty() || core_->instance == nullptr || !core_->features) return;
  const auto* iface = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(core_->instance, LV2_STATE__interface));
  if (iface == nullptr || iface->save == nullptr) return;
  (void)iface->save(lilv_instance_get_handle(core_->instance), store_fn, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                    core_->features->list());
}

// lilv asks this for each port value while save() runs. It gives the host's value, so an edit no
// block has taken over yet is saved as well.
const void* Instance::get_port_value(const char* symbol, void* self_ptr, std::uint32_t* size, std::uint32_t* type) {
  auto* self = static_cast<Instance*>(self_ptr);
  for (const Port& p : self->ports()) {
    if (!p.control_input() || p.symbol != symbol) continue;
    // as a double: lilv writes a float with eight decimals and a double with sixteen, and a small
    // value (a gain of 1e-6) must come back as it was
    self->saving_[p.index] = self->host_value(p.index);
    *size = sizeof(double);
    *type = urids().map(LV2_ATOM__Double);
    // Each port has its own slot in saving_, so the pointer stays good when lilv asks for the next
    // port.
    return &self->saving_[p.index];
  }
  *size = 0;
  *type = 0;
  return nullptr;
}

// lilv calls this for each port value in a state. Type and size must both match one of the five
// number types, or the value is dropped and the port keeps what it had; doubles and 64-bit
// integers are narrowed to float.
void Instance::set_port_value(const char* symbol, void* self_ptr, const void* value, std::uint32_t size, std::uint32_t type) {
  auto* self = static_cast<Instance*>(self_ptr);
  if (value == nullptr || symbol == nullptr) return;
  float plain = 0;
  Urids& u = urids();
  if (type == u.map(LV2_ATOM__Float) && size == sizeof(float)) std::memcpy(&plain, value, sizeof plain);
  else if (type == u.map(LV2_ATOM__Double) && size == sizeof(double)) plain = static_cast<float>(*static_cast<const double*>(value));
  else if (type == u.map(LV2_ATOM__Int) && size == sizeof(std::int32_t)) plain = static_cast<float>(*static_cast<const std::int32_t*>(value));
  else if (type == u.map(LV2_ATOM__Long) && size == sizeof(std::int64_t)) plain = static_cast<float>(*static_cast<const std::int64_t*>(value));
  else if (type == u.map(LV2_ATOM__Bool) && size == sizeof(std::int32_t)) plain = *static_cast<const std::int32_t*>(value) != 0 ? 1.0f : 0.0f;
  else return;
  for (const Port& p : self->ports()) {
    if (!p.control_input() || p.symbol != symbol) continue;
    self->set_host_value(p.index, plain);
    // set_host_value leaves the change to the next block; writing `values` too makes value() and
    // the plug-in's connected port right at once, even while inactive.
    self->core_->values[p.index] = plain;  // no block runs beside a restore
  }
}

// Runs active or inactive, but with blocks and work() held off. The result is the Turtle text
// without its ending zero, which restore() adds again through a std::string.
Result<Bytes> Instance::save() {
  if (Status ok = instantiation_call("save"); !ok) return error(ok.message());
  Hold hold(*core_, info_->name, "save");
  if (!hold.status()) return error(hold.status().message());
  const std::string scratch = scratch_.string();
  const std::string saved = (scratch_ / "save").string();
  World& w = world();
  std::lock_guard guard(w.lock);
  Urids& u = urids();
  // The scratch folder is where the plug-in's own files lie; the `save` folder below it takes
  // lilv's copies, links and saved files. The flags ask for plain, portable values.
  LilvState* state = lilv_state_new_from_instance(info_->plugin, core_->instance, u.map_feature(), scratch.c_str(), saved.c_str(),
                                                  saved.c_str(), saved.c_str(), get_port_value, this,
                                                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  if (state == nullptr) return error(fmt::format("{}: lilv made no state of it", info_->name));
  char* text = lilv_state_to_string(w.world, u.map_feature(), u.unmap_feature(), state, kStateUri, nullptr);
  lilv_state_free(state);
  if (text == nullptr) return error(fmt::format("{}: its state could not be written as Turtle", info_->name));
  // The text is lilv's allocation, so it is copied out and then released with lilv_free.
  Bytes out(text, text + std::strlen(text));
  lilv_free(text);
  return out;
}

// Takes ownership of `state` and frees it on each path, so callers must not touch it afterwards.
// The caller also holds the world's lock. Null is accepted and becomes an error line.
Status Instance::apply(LilvState* state, bool preset_of_it) {
  if (state == nullptr) return error("it is not an LV2 state korvel can read");
  const LilvNode* of = lilv_state_get_plugin_uri(state);
  // Keeps another plug-in's state from reaching this one, unless the caller has already found that
  // the preset applies to it.
  if (!preset_of_it && (of == nullptr || info_->uri != text_of(of))) {
    const std::string other = text_of(of);
    lilv_state_free(state);
    return error(fmt::format("it is a state of {}, not of {}", other.empty() ? "no plug-in" : other, info_->uri));
  }
  lilv_state_restore(state, core_->instance, set_port_value, this, 0, nullptr);
  lilv_state_free(state);
  // The restore may have changed the plug-in's properties, so the host's copies are read back from
  // it.
  learn_properties();
  return {};
}

Status Instance::restore(const Bytes& bytes) {
  if (Status ok = instantiation_call("restore"); !ok) return ok;
  Hold hold(*core_, info_->name, "restore");
  if (!hold.status()) return hold.status();
  const std::string text(bytes.begin(), bytes.end());
  World& w = world();
  std::lock_guard guard(w.lock);
  LilvState* state = lilv_state_new_from_string(w.world, urids().map_feature(), text.c_str());
  // lilv makes a state of what it parsed of a document that stops short, so a state cut short would
  // reach the plug-in in part: one that does not parse to its end is refused whole.
  if (Status whole = parses_whole(text); state != nullptr && !whole) {
    lilv_state_free(state);
    return error(fmt::format("its Turtle does not parse to its end ({}), so none of it goes to the plug-in", whole.message()));
  }
  return apply(state);
}

// Having no state:state is success, not an error. It takes no Hold: create() calls it before the
// instance is handed out, so no block can run yet.
Status Instance::load_default_state() {
  World& w = world();
  std::lock_guard guard(w.lock);
  if (!lilv_world_ask(w.world, lilv_plugin_get_uri(info_->plugin), w.nodes.state_state, nullptr)) return {};
  // the plug-in's own URI as a state: its state:state, as LV2 hosts load a default state
  LilvState* state = lilv_state_new_from_world(w.world, urids().map_feature(), lilv_plugin_get_uri(info_->plugin));
  if (state == nullptr) return error(fmt::format("{}: its default state (state:state) could not be read", info_->uri));
  if (Status taken = apply(state); !taken) return error(fmt::format("{}: its default state: {}", info_->uri, taken.message()));
  return {};
}

Status Instance::load_preset(const std::string& uri) {
  if (Status ok = instantiation_call("restore"); !ok) return ok;
  Hold hold(*core_, info_->name, "restore");
  if (!hold.status()) return hold.status();
  World& w = world();
  std::lock_guard guard(w.lock);
  LilvNode* node = lilv_new_uri(w.world, uri.c_str());
  // Reads the preset's own Turtle into the world; before this the world may know no more than that
  // the preset exists.
  lilv_world_load_resource(w.world, node);
  LilvState* state = lilv_state_new_from_world(w.world, urids().map_feature(), node);
  // one preset may apply to several plug-ins (lv2:appliesTo given more than once), and lilv's state
  // names only one of them
  LilvNode* applies_to = lilv_new_uri(w.world, LV2_CORE__appliesTo);
  // Asked while `node` still lives. A false answer does not refuse the preset yet: apply() then
  // compares the URI in the state itself.
  const bool of_it = lilv_world_ask(w.world, node, applies_to, lilv_plugin_get_uri(info_->plugin));
  lilv_node_free(applies_to);
  lilv_node_free(node);
  if (state == nullptr) return error(fmt::format("{} has no preset {}", info_->name, uri));
  return apply(state, of_it);
}

// Copies the atom behind its port index into one message, so the caller's atom is free once this
// returns. An atom with a 24-byte body makes 4 + 8 + 24 = 36 bytes. A message over half the ring
// is refused here, and push() may still refuse one.
bool Instance::send_atom(std::uint32_t port, const LV2_Atom* atom) {
  if (atom == nullptr || port >= ports().size() || ports()[port].kind != PortKind::atom || !ports()[port].input) return false;
  const std::size_t size = sizeof(LV2_Atom) + atom->size;
  if (size + sizeof port > Worker::kRingBytes / 2) return false;
  std::vector<std::uint8_t> message(sizeof port + size);
  std::memcpy(message.data(), &port, sizeof port);
  std::memcpy(message.data() + sizeof port, atom, size);
  return core_->to_plugin->push(message.data(), static_cast<std::uint32_t>(message.size()));
}

void Instance::listen_to_atoms(bool listening) { core_->ui_listens.store(listening, std::memory_order_release); }

bool Instance::take_atom(std::uint32_t& port, std::vector<std::uint8_t>& atom) {
  // Sized for the whole ring so that any message in it fits; the buffer is a member, so later
  // calls reuse its memory.
  taking_.resize(Worker::kRingBytes);
  std::uint32_t size = 0;
  // A message too short for a port index and an atom header, 12 bytes, is taken off the ring and
  // dropped.
  if (!core_->to_ui->pop(taking_, size) || size < sizeof port + sizeof(LV2_Atom)) return false;
  std::memcpy(&port, taking_.data(), sizeof port);
  atom.assign(taking_.begin() + sizeof port, taking_.begin() + size);
  return true;
}

bool Instance::has_state_interface() const {
  return core_->instance != nullptr && lilv_instance_get_extension_data(core_->instance, LV2_STATE__interface) != nullptr;
}

std::string Instance::never_answered() const {
  return fmt::format("{}'s work() did not answer within {} seconds: the work its run() scheduled never came back", info_->name,
                     Worker::kAnswerWait.count());
}

// Reports a fault kept by cleanup() first, which works even when the plug-in is gone, and
// otherwise asks the live worker. Once a fault was told, nothing more is reported for this
// instance.
std::optional<std::string> Instance::take_fault() {
  if (fault_) {
    fault_told_ = true;
    return std::exchange(fault_, std::nullopt);
  }
  if (fault_told_ || !core_->worker || core_->instance == nullptr) return std::nullopt;
  const std::uint64_t late = core_->worker->late_blocks();
  if (late == 0) return std::nullopt;
  // a block stopped waiting for its work: it answers within kAnswerWait, or never
  if (!core_->worker->stuck()) {
    if (late != late_told_ && core_->worker->budget_spent())
      remark(fmt::format("{}'s work() kept its blocks waiting {} seconds in all, so later blocks went on without waiting for "
                         "its answers",
                         info_->name, Worker::kWaitBudget.count()));
    else if (late != late_told_)
      remark(fmt::format("{}'s work() took more than {} seconds to answer, so blocks went on without its answer", info_->name,
                         Worker::kAnswerWait.count()));
    // Remembers the count so that the same late blocks are remarked on once: 2, then 2 again,
    // gives one remark, and 3 gives another.
    late_told_ = late;
    return std::nullopt;
  }
  fault_told_ = true;
  return never_answered();
}

// Lines kept from instances already cleaned up come first, then the live one's, so the order is
// that of writing. Both stores are emptied on the way.
Plugin::LogLines Instance::take_log() {
  Plugin::LogLines out{std::exchange(log_, {}), std::exchange(log_lost_, 0)};
  // After a cleanup the features may still be there without an instance; their lines were moved to
  // log_ then.
  if (core_->features && core_->instance != nullptr) {
    Log& log = core_->features->log();
    const std::uint64_t lost = log.lost();
    for (std::string& line : log.take()) out.lines.push_back(std::move(line));
    out.lost += log.lost() - lost;
  }
  return out;
}

}  // namespace korvel::host::lv2
