#include "common/stream_bridge.h"

namespace korvel::plugins {

namespace v = korvel::vst3;

v::tresult StreamBridge::queryInterface(const v::TUID, void** obj) {
    if (obj != nullptr) *obj = nullptr;
    return v::kNoInterface;
}

v::tresult StreamBridge::read(void* buffer, v::int32 numBytes, v::int32* numBytesRead) {
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (in_ == nullptr || in_->read == nullptr || buffer == nullptr || numBytes < 0) return v::kResultFalse;
    const v::int64 got = in_->read(in_, buffer, static_cast<v::uint64>(numBytes));
    if (got < 0 || got > numBytes) return v::kResultFalse;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<v::int32>(got);
    return v::kResultOk;
}

v::tresult StreamBridge::write(void* buffer, v::int32 numBytes, v::int32* numBytesWritten) {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (out_ == nullptr || out_->write == nullptr || buffer == nullptr || numBytes < 0) return v::kResultFalse;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    v::int32 done = 0;
    while (done < numBytes) {
        const v::int64 put = out_->write(out_, bytes + done, static_cast<v::uint64>(numBytes - done));
        if (put <= 0 || put > numBytes - done) return v::kResultFalse;
        done += static_cast<v::int32>(put);
    }
    if (numBytesWritten != nullptr) *numBytesWritten = done;
    return v::kResultOk;
}

}  // namespace korvel::plugins
