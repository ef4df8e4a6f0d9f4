#include "common/stream.h"

#include <cstring>

namespace korvel::plugins {

namespace v = korvel::vst3;

void StateWriter::bytes(const unsigned char* data, v::int32 n) {
    if (!ok_) return;
    v::int32 written = 0;
    // IBStream::write takes a non-const buffer; it does not change it.
    if (stream_->write(const_cast<unsigned char*>(data), n, &written) != v::kResultOk || written != n) {
        ok_ = false;
    }
}

void StateWriter::tag(const char (&four)[5]) {
    bytes(reinterpret_cast<const unsigned char*>(four), 4);
}

void StateWriter::u32(v::uint32 value) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
    bytes(b, 4);
}

void StateWriter::f64(double value) {
    v::uint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
    bytes(b, 8);
}

bool StateReader::bytes(unsigned char* data, v::int32 n) {
    if (!ok_) return false;
    // A stream may hand over fewer bytes than asked in one read: read on until all have come, or
    // the stream has no more.
    v::int32 have = 0;
    while (have < n) {
        v::int32 got = 0;
        if (stream_->read(data + have, n - have, &got) != v::kResultOk || got <= 0) {
            ok_ = false;
            break;
        }
        have += got;
    }
    return ok_;
}

void StateReader::expect_tag(const char (&four)[5]) {
    unsigned char b[4] = {};
    if (bytes(b, 4) && std::memcmp(b, four, 4) != 0) ok_ = false;
}

v::uint32 StateReader::u32() {
    unsigned char b[4] = {};
    if (!bytes(b, 4)) return 0;
    v::uint32 value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<v::uint32>(b[i]) << (8 * i);
    return value;
}

double StateReader::f64() {
    unsigned char b[8] = {};
    if (!bytes(b, 8)) return 0.0;
    v::uint64 bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<v::uint64>(b[i]) << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace korvel::plugins
