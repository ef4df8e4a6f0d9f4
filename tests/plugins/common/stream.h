// Little-endian reading and writing of plug-in state over a host's IBStream.
//
// Every state the test plug-ins write starts with a four-byte tag naming the
// plug-in and the layout, so a state given to the wrong plug-in is refused.
#pragma once

#include <cstddef>

#include "host/vst3/base.h"

namespace korvel::plugins {

class StateWriter {
public:
    explicit StateWriter(vst3::IBStream* stream) : stream_(stream) { ok_ = stream != nullptr; }

    void tag(const char (&four)[5]);
    void u32(vst3::uint32 value);
    void f64(double value);
    // True when every byte so far was written.
    bool ok() const { return ok_; }

private:
    void bytes(const unsigned char* data, vst3::int32 n);

    vst3::IBStream* stream_;
    bool ok_;
};

class StateReader {
public:
    explicit StateReader(vst3::IBStream* stream) : stream_(stream) { ok_ = stream != nullptr; }

    // Reads four bytes and compares them with the tag; a mismatch spoils the reader.
    void expect_tag(const char (&four)[5]);
    vst3::uint32 u32();
    double f64();
    // True when every read so far was complete and every tag matched.
    bool ok() const { return ok_; }

private:
    bool bytes(unsigned char* data, vst3::int32 n);

    vst3::IBStream* stream_;
    bool ok_;
};

}  // namespace korvel::plugins
