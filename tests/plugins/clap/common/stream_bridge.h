// A CLAP stream seen as the IBStream that the test plug-ins' state code reads and writes,
// so that a CLAP plug-in stores exactly the bytes of its VST3 twin. A read hands over what
// the CLAP stream gives (the reader asks again for the rest); a write goes on until every
// byte is taken.
#pragma once

#include "host/clap/base.h"
#include "host/vst3/base.h"

namespace korvel::plugins {

class StreamBridge final : public vst3::IBStream {
public:
    explicit StreamBridge(const clap::IStream* in) : in_(in) {}
    explicit StreamBridge(const clap::OStream* out) : out_(out) {}

    vst3::tresult queryInterface(const vst3::TUID, void** obj) override;
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }

    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult seek(vst3::int64, vst3::int32, vst3::int64*) override { return vst3::kNotImplemented; }
    vst3::tresult tell(vst3::int64*) override { return vst3::kNotImplemented; }

private:
    const clap::IStream* in_ = nullptr;
    const clap::OStream* out_ = nullptr;
};

}  // namespace korvel::plugins
