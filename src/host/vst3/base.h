// korvel's declarations of the VST3 binary interface: basic types, result codes,
// interface ids, FUnknown, streams and the plug-in factory.
//
// Linux x86-64 conventions: interface methods use the ordinary C++ calling convention
// (no attribute), structures have natural alignment, strings are UTF-16 (char16_t), and
// a 16-byte id is written as four 32-bit words, each most significant byte first.
// Interfaces declare no virtual destructor: the slots of each vtable are exactly the
// methods listed, in the order listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvel::vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using FIDString = const char8*;
using CString = const char8*;
using TUID = char[16];

// Result codes (the non-COM values used on Linux and macOS).
using tresult = int32;
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A 16-byte class or interface id.
struct Uid {
    unsigned char bytes[16];

    // The id as the `const char*` the interface methods take.
    const char* data() const { return reinterpret_cast<const char*>(bytes); }
    bool operator==(const Uid& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
    bool matches(const char* other) const {
        return other != nullptr && std::memcmp(bytes, other, 16) == 0;
    }
    static Uid from(const char* raw) {
        Uid id{};
        if (raw != nullptr) std::memcpy(id.bytes, raw, 16);
        return id;
    }
};

// The id of four 32-bit words, each written most significant byte first.
constexpr Uid make_uid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    Uid id{};
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) {
            id.bytes[w * 4 + b] = static_cast<unsigned char>((words[w] >> (24 - 8 * b)) & 0xFF);
        }
    }
    return id;
}

// Every interface names its own id (`iid`) and the interface it extends (`Base`,
// void for FUnknown), so that a queryInterface can answer for the whole chain.
class FUnknown {
public:
    using Base = void;
    static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

protected:
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

protected:
    ~IPluginBase() = default;
};

// IBStream seek modes.
enum : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

class IBStream : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;

protected:
    ~IBStream() = default;
};

// ---- the plug-in factory -------------------------------------------------------------

struct PFactoryInfo {
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

inline constexpr int32 kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
    enum { kCategorySize = 32, kNameSize = 64 };
    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

struct PClassInfo2 {
    enum { kCategorySize = 32, kNameSize = 64, kVendorSize = 64, kVersionSize = 64,
           kSubCategoriesSize = 128 };
    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// The class record of the third factory: names, vendor and versions in UTF-16, so a name any
// script can write fits (category and subcategories stay 8-bit).
struct PClassInfoW {
    enum { kCategorySize = 32, kNameSize = 64, kVendorSize = 64, kVersionSize = 64,
           kSubCategoriesSize = 128 };
    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

// PClassInfo2::classFlags
enum ComponentFlags : uint32 { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };

// Class categories.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
// The SDK version text a class reports in PClassInfo2::sdkVersion.
inline constexpr const char* kVstVersionString = "VST 3.7.9";

class IPluginFactory : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    using Base = IPluginFactory;
    static constexpr Uid iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    using Base = IPluginFactory2;
    static constexpr Uid iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

// The exported entry points of a Linux module (extern "C"):
//   bool ModuleEntry(void* sharedLibraryHandle);
//   bool ModuleExit();
//   IPluginFactory* GetPluginFactory();
using ModuleEntryFunc = bool (*)(void*);
using ModuleExitFunc = bool (*)();
using GetFactoryFunc = IPluginFactory* (*)();

static_assert(sizeof(Uid) == 16);
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

}  // namespace korvel::vst3

// The host's side of the format lives in korvel::host::vst3, where `vst3::` names these declarations
// still.
namespace korvel::host::vst3 {
using namespace ::korvel::vst3;
}  // namespace korvel::host::vst3
