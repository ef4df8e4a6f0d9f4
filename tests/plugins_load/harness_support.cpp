#include "plugins_load/harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace korvel::plugtest {

std::string bundle_path(const std::string& name) { return std::string(KORVEL_FIXTURES) + "/" + name + ".vst3"; }

std::string binary_path(const std::string& name) {
    return bundle_path(name) + "/Contents/x86_64-linux/" + name + ".so";
}

Module open_module(const std::string& name) {
    Module m;
    m.handle = dlopen(binary_path(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr) {
        ADD_FAILURE() << "dlopen: " << dlerror();
        return m;
    }
    m.entry = reinterpret_cast<v::ModuleEntryFunc>(dlsym(m.handle, "ModuleEntry"));
    m.exit = reinterpret_cast<v::ModuleExitFunc>(dlsym(m.handle, "ModuleExit"));
    m.get_factory = reinterpret_cast<v::GetFactoryFunc>(dlsym(m.handle, "GetPluginFactory"));
    if (m.entry == nullptr || m.exit == nullptr || m.get_factory == nullptr) {
        ADD_FAILURE() << name << " lacks an entry point";
        return m;
    }
    if (!m.entry(m.handle)) {
        ADD_FAILURE() << name << ": ModuleEntry refused";
        return m;
    }
    v::IPtr<v::IPluginFactory> factory = v::IPtr<v::IPluginFactory>::adopt(m.get_factory());
    m.factory = v::query<v::IPluginFactory2>(factory);
    if (!m.factory) ADD_FAILURE() << name << " gives no IPluginFactory2";
    return m;
}


// ---- MemStream -----------------------------------------------------------------------

v::tresult MemStream::read(void* buffer, v::int32 n, v::int32* done) {
    std::size_t count = 0;
    if (buffer != nullptr && n > 0) {
        count = std::min<std::size_t>(static_cast<std::size_t>(n), bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, count);
        pos_ += count;
    }
    if (done != nullptr) *done = static_cast<v::int32>(count);
    return v::kResultOk;
}

v::tresult MemStream::write(void* buffer, v::int32 n, v::int32* done) {
    if (buffer == nullptr || n <= 0) {
        if (done != nullptr) *done = 0;
        return v::kResultOk;
    }
    if (bytes_.size() < pos_ + static_cast<std::size_t>(n)) bytes_.resize(pos_ + static_cast<std::size_t>(n));
    std::memcpy(bytes_.data() + pos_, buffer, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    if (done != nullptr) *done = n;
    return v::kResultOk;
}

v::tresult MemStream::seek(v::int64 pos, v::int32 mode, v::int64* result) {
    v::int64 base = 0;
    if (mode == v::kIBSeekCur) base = static_cast<v::int64>(pos_);
    else if (mode == v::kIBSeekEnd) base = static_cast<v::int64>(bytes_.size());
    else if (mode != v::kIBSeekSet) return v::kInvalidArgument;
    const v::int64 to = std::clamp<v::int64>(base + pos, 0, static_cast<v::int64>(bytes_.size()));
    pos_ = static_cast<std::size_t>(to);
    if (result != nullptr) *result = to;
    return v::kResultOk;
}

v::tresult MemStream::tell(v::int64* pos) {
    if (pos == nullptr) return v::kInvalidArgument;
    *pos = static_cast<v::int64>(pos_);
    return v::kResultOk;
}

// ---- messages ------------------------------------------------------------------------

namespace {

class Attributes final : public v::Object<v::IAttributeList> {
public:
    v::tresult setInt(v::AttrID id, v::int64 value) override { return put(id, static_cast<double>(value)); }
    v::tresult getInt(v::AttrID id, v::int64& value) override {
        double x = 0;
        if (!get(id, x)) return v::kResultFalse;
        value = static_cast<v::int64>(x);
        return v::kResultOk;
    }
    v::tresult setFloat(v::AttrID id, double value) override { return put(id, value); }
    v::tresult getFloat(v::AttrID id, double& value) override { return get(id, value) ? v::kResultOk : v::kResultFalse; }
    v::tresult setString(v::AttrID, const v::TChar*) override { return v::kNotImplemented; }
    v::tresult getString(v::AttrID, v::TChar*, v::uint32) override { return v::kResultFalse; }
    v::tresult setBinary(v::AttrID, const void*, v::uint32) override { return v::kNotImplemented; }
    v::tresult getBinary(v::AttrID, const void*&, v::uint32&) override { return v::kResultFalse; }

private:
    v::tresult put(v::AttrID id, double value) {
        if (id == nullptr) return v::kInvalidArgument;
        std::lock_guard lock(mutex_);
        values_[id] = value;
        return v::kResultOk;
    }
    bool get(v::AttrID id, double& value) {
        if (id == nullptr) return false;
        std::lock_guard lock(mutex_);
        auto it = values_.find(id);
        if (it == values_.end()) return false;
        value = it->second;
        return true;
    }
    std::mutex mutex_;
    std::map<std::string, double> values_;
};

class Message final : public v::Object<v::IMessage> {
public:
    v::FIDString getMessageID() override { return id_.c_str(); }
    void setMessageID(v::FIDString id) override {
        if (id != nullptr) id_ = id;
    }
    v::IAttributeList* getAttributes() override { return attributes_.get(); }

private:
    std::string id_;
    v::IPtr<Attributes> attributes_ = v::make_object<Attributes>();
};

}  // namespace

v::tresult HostApp::getName(v::String128 name) {
    if (name == nullptr) return v::kInvalidArgument;
    const char* text = "plugtest";
    int i = 0;
    for (; text[i] != '\0'; ++i) name[i] = static_cast<v::TChar>(text[i]);
    name[i] = 0;
    return v::kResultOk;
}

v::tresult HostApp::createInstance(v::TUID cid, v::TUID iid, void** obj) {
    if (cid == nullptr || iid == nullptr || obj == nullptr) return v::kInvalidArgument;
    *obj = nullptr;
    if (!v::IMessage::iid.matches(cid) || !v::IMessage::iid.matches(iid)) return v::kNotImplemented;
    ++made_;
    *obj = static_cast<v::IMessage*>(new Message());
    return v::kResultOk;
}

// ---- blocks --------------------------------------------------------------------------

namespace {

class Queue final : public v::Object<v::IParamValueQueue> {
public:
    explicit Queue(v::ParamID id) : id_(id) {}
    v::ParamID getParameterId() override { return id_; }
    v::int32 getPointCount() override { return static_cast<v::int32>(points_.size()); }
    v::tresult getPoint(v::int32 index, v::int32& offset, v::ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return v::kResultFalse;
        offset = points_[index].first;
        value = points_[index].second;
        return v::kResultOk;
    }
    v::tresult addPoint(v::int32 offset, v::ParamValue value, v::int32& index) override {
        points_.emplace_back(offset, value);
        index = getPointCount() - 1;
        return v::kResultOk;
    }

private:
    v::ParamID id_;
    std::vector<std::pair<v::int32, double>> points_;
};

class Changes final : public v::Object<v::IParameterChanges> {
public:
    v::int32 getParameterCount() override { return static_cast<v::int32>(queues_.size()); }
    v::IParamValueQueue* getParameterData(v::int32 index) override {
        return index >= 0 && index < getParameterCount() ? queues_[index].get() : nullptr;
    }
    v::IParamValueQueue* addParameterData(const v::ParamID& id, v::int32& index) override {
        for (std::size_t i = 0; i < queues_.size(); ++i) {
            if (queues_[i]->getParameterId() == id) {
                index = static_cast<v::int32>(i);
                return queues_[i].get();
            }
        }
        queues_.push_back(v::make_object<Queue>(id));
        index = getParameterCount() - 1;
        return queues_.back().get();
    }
    Points points() {
        Points out;
        for (auto& q : queues_) {
            for (v::int32 i = 0; i < q->getPointCount(); ++i) {
                v::int32 offset = 0;
                double value = 0;
                q->getPoint(i, offset, value);
                out.emplace_back(q->getParameterId(), value);
            }
        }
        return out;
    }

private:
    std::vector<v::IPtr<Queue>> queues_;
};

class Events final : public v::Object<v::IEventList> {
public:
    explicit Events(std::vector<v::Event> events) : events_(std::move(events)) {}
    v::int32 getEventCount() override { return static_cast<v::int32>(events_.size()); }
    v::tresult getEvent(v::int32 index, v::Event& e) override {
        if (index < 0 || index >= getEventCount()) return v::kResultFalse;
        e = events_[index];
        return v::kResultOk;
    }
    v::tresult addEvent(v::Event&) override { return v::kResultFalse; }

private:
    std::vector<v::Event> events_;
};

}  // namespace

Block::Block(int n, std::vector<int> input_channels, int output_channels) : frames(n) {
    for (int channels : input_channels) {
        in.emplace_back(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(n), 0.0f));
    }
    out.assign(static_cast<std::size_t>(output_channels), std::vector<float>(static_cast<std::size_t>(n), 0.0f));
}

v::tresult Block::run(v::IAudioProcessor* processor) {
    std::vector<std::vector<float*>> in_pointers;
    std::vector<v::AudioBusBuffers> in_buses;
    for (auto& bus : in) {
        in_pointers.emplace_back();
        for (auto& channel : bus) in_pointers.back().push_back(channel.data());
    }
    for (auto& pointers : in_pointers) {
        v::AudioBusBuffers b{};
        b.numChannels = static_cast<v::int32>(pointers.size());
        b.channelBuffers32 = pointers.empty() ? nullptr : pointers.data();
        in_buses.push_back(b);
    }
    std::vector<float*> out_pointers;
    for (auto& channel : out) {
        std::fill(channel.begin(), channel.end(), 0.0f);
        out_pointers.push_back(channel.data());
    }
    v::AudioBusBuffers out_bus{};
    out_bus.numChannels = static_cast<v::int32>(out_pointers.size());
    out_bus.channelBuffers32 = out_pointers.data();

    auto input_changes = v::make_object<Changes>();
    for (auto& [id, value] : changes) {
        v::int32 index = 0;
        v::int32 point = 0;
        input_changes->addParameterData(id, index)->addPoint(0, value, point);
    }
    auto output_changes = v::make_object<Changes>();
    auto input_events = v::make_object<Events>(events);
    v::ProcessContext context{};
    context.sampleRate = 48000.0;

    v::ProcessData data{};
    data.processMode = v::kRealtime;
    data.symbolicSampleSize = v::kSample32;
    data.numSamples = frames;
    data.numInputs = static_cast<v::int32>(in_buses.size());
    data.numOutputs = 1;
    data.inputs = in_buses.empty() ? nullptr : in_buses.data();
    data.outputs = &out_bus;
    data.inputParameterChanges = input_changes.get();
    data.outputParameterChanges = output_changes.get();
    data.inputEvents = input_events.get();
    data.processContext = &context;
    const v::tresult answer = processor->process(data);
    written = output_changes->points();
    return answer;
}

v::Event note_on(int pitch, float velocity, int offset) {
    v::Event e{};
    e.sampleOffset = offset;
    e.flags = v::Event::kIsLive;
    e.type = v::Event::kNoteOnEvent;
    e.noteOn.pitch = static_cast<v::int16>(pitch);
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = -1;
    return e;
}

v::Event note_off(int pitch, int offset) {
    v::Event e{};
    e.sampleOffset = offset;
    e.flags = v::Event::kIsLive;
    e.type = v::Event::kNoteOffEvent;
    e.noteOff.pitch = static_cast<v::int16>(pitch);
    e.noteOff.noteId = -1;
    return e;
}

void start(v::IComponent* component, v::IAudioProcessor* processor, double rate) {
    v::ProcessSetup setup{v::kRealtime, v::kSample32, 1024, rate};
    ASSERT_EQ(processor->setupProcessing(setup), v::kResultOk);
    ASSERT_EQ(component->setActive(true), v::kResultOk);
    ASSERT_EQ(processor->setProcessing(true), v::kResultOk);
}

std::string text_of(v::IEditController* controller, v::ParamID id, double normalized) {
    v::String128 text{};
    if (controller->getParamStringByValue(id, normalized, text) != v::kResultOk) return "<refused>";
    std::string out;
    for (int i = 0; i < 128 && text[i] != 0; ++i) out.push_back(static_cast<char>(text[i]));
    return out;
}

}  // namespace korvel::plugtest
