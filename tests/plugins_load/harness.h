// A bare-hands host for checking korvel's own test plug-ins: plain dlopen of the
// bundles, direct interface calls, and the few host objects the plug-ins use. It does
// not go through korvel's host on purpose: these tests check the bundles themselves.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/vst3/vst3.h"

#include "support/scoped.h"

namespace korvel::plugtest {

namespace v = korvel::vst3;

std::string bundle_path(const std::string& name);  // <fixtures>/<name>.vst3
std::string binary_path(const std::string& name);  // .../Contents/x86_64-linux/<name>.so

struct Module {
    void* handle = nullptr;
    v::ModuleEntryFunc entry = nullptr;
    v::ModuleExitFunc exit = nullptr;
    v::GetFactoryFunc get_factory = nullptr;
    v::IPtr<v::IPluginFactory2> factory;
};

// dlopen (RTLD_NOW | RTLD_LOCAL), ModuleEntry, GetPluginFactory. Reports a test failure
// and returns what it got when a step fails.
Module open_module(const std::string& name);

// factory->createInstance(cid, I): empty when it answers anything but kResultOk.
template <class I>
v::IPtr<I> make(v::IPluginFactory* factory, const v::Uid& cid) {
    void* obj = nullptr;
    if (factory->createInstance(cid.data(), I::iid.data(), &obj) != v::kResultOk || obj == nullptr) return {};
    return v::IPtr<I>::adopt(static_cast<I*>(obj));
}

using ::korvel::testing::FaultyMode;

class MemStream final : public v::Object<v::IBStream> {
public:
    MemStream() = default;
    explicit MemStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    v::tresult read(void* buffer, v::int32 n, v::int32* done) override;
    v::tresult write(void* buffer, v::int32 n, v::int32* done) override;
    v::tresult seek(v::int64 pos, v::int32 mode, v::int64* result) override;
    v::tresult tell(v::int64* pos) override;
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t pos_ = 0;
};

// getState into a new stream; the bytes, or nothing when the answer is not kResultOk.
template <class T>
bool state_of(T* holder, std::vector<unsigned char>& out) {
    auto stream = v::make_object<MemStream>();
    if (holder->getState(stream.get()) != v::kResultOk) return false;
    out = stream->bytes();
    return true;
}

// An IHostApplication that makes messages with int and float attributes, and records
// the ids of the messages it made.
class HostApp final : public v::Object<v::IHostApplication> {
public:
    v::tresult getName(v::String128 name) override;
    v::tresult createInstance(v::TUID cid, v::TUID iid, void** obj) override;
    int messages_made() const { return made_; }

private:
    int made_ = 0;
};

// The parameter changes a plug-in wrote into a block's output list.
using Points = std::vector<std::pair<v::ParamID, double>>;

// One block of audio through a processor: the caller fills `in`, `changes` and
// `events`; `run` hands them over and leaves `out` and `written`.
struct Block {
    Block(int frames, std::vector<int> input_channels = {2}, int output_channels = 2);

    v::tresult run(v::IAudioProcessor* processor);

    int frames;
    std::vector<std::vector<std::vector<float>>> in;  // bus, channel, sample
    std::vector<std::vector<float>> out;              // channel, sample
    std::vector<std::pair<v::ParamID, double>> changes;
    std::vector<v::Event> events;
    Points written;
};

v::Event note_on(int pitch, float velocity, int offset = 0);
v::Event note_off(int pitch, int offset = 0);

// setupProcessing (realtime, 32-bit, 1024 samples at most), setActive, setProcessing.
void start(v::IComponent* component, v::IAudioProcessor* processor, double rate);

// A parameter's text through getParamStringByValue.
std::string text_of(v::IEditController* controller, v::ParamID id, double normalized);

}  // namespace korvel::plugtest
