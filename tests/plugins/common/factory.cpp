#include "common/factory.h"

#include <cstring>
#include <type_traits>

#include "common/module.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins {

namespace v = korvel::vst3;

void copy_field(char* field, int size, const char* text) {
    std::memset(field, 0, static_cast<std::size_t>(size));
    if (text == nullptr) return;
    std::strncpy(field, text, static_cast<std::size_t>(size) - 1);
}

namespace {

// Copies text into a fixed UTF-16 field, cut to fit and always zero-terminated: UTF-16 as it is, 8-bit
// text widened unit by unit (the test plug-ins' 8-bit texts are ASCII).
template <class Char>
void copy_field16(char16_t* field, int size, const Char* text) {
    std::memset(field, 0, sizeof(char16_t) * static_cast<std::size_t>(size));
    for (int i = 0; text != nullptr && i < size - 1 && text[i] != 0; ++i) {
        field[i] = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
    }
}

class Factory final : public v::Object<v::IPluginFactory3> {
public:
    v::tresult getFactoryInfo(v::PFactoryInfo* info) override {
        if (info == nullptr) return v::kInvalidArgument;
        const ModuleInfo& m = this_module();
        copy_field(info->vendor, v::PFactoryInfo::kNameSize, m.vendor);
        copy_field(info->url, v::PFactoryInfo::kURLSize, m.url);
        copy_field(info->email, v::PFactoryInfo::kEmailSize, m.email);
        info->flags = v::PFactoryInfo::kUnicode;
        return v::kResultOk;
    }

    v::int32 countClasses() override { return this_module().class_count; }

    v::tresult getClassInfo(v::int32 index, v::PClassInfo* info) override {
        const ClassEntry* c = entry(index);
        if (c == nullptr || info == nullptr) return v::kInvalidArgument;
        if (c->unicode_name != nullptr) return v::kResultFalse;
        std::memcpy(info->cid, c->cid.bytes, 16);
        info->cardinality = v::kManyInstances;
        copy_field(info->category, v::PClassInfo::kCategorySize, c->category);
        copy_field(info->name, v::PClassInfo::kNameSize, c->name);
        return v::kResultOk;
    }

    v::tresult getClassInfo2(v::int32 index, v::PClassInfo2* info) override {
        const ClassEntry* c = entry(index);
        if (c == nullptr || info == nullptr) return v::kInvalidArgument;
        if (c->unicode_name != nullptr) return v::kResultFalse;
        const ModuleInfo& m = this_module();
        std::memcpy(info->cid, c->cid.bytes, 16);
        info->cardinality = v::kManyInstances;
        copy_field(info->category, v::PClassInfo2::kCategorySize, c->category);
        copy_field(info->name, v::PClassInfo2::kNameSize, c->name);
        info->classFlags = c->class_flags;
        copy_field(info->subCategories, v::PClassInfo2::kSubCategoriesSize, c->subcategories);
        copy_field(info->vendor, v::PClassInfo2::kVendorSize, m.vendor);
        copy_field(info->version, v::PClassInfo2::kVersionSize, m.version);
        copy_field(info->sdkVersion, v::PClassInfo2::kVersionSize, v::kVstVersionString);
        return v::kResultOk;
    }

    v::tresult getClassInfoUnicode(v::int32 index, v::PClassInfoW* info) override {
        const ClassEntry* c = entry(index);
        if (c == nullptr || info == nullptr) return v::kInvalidArgument;
        const ModuleInfo& m = this_module();
        std::memcpy(info->cid, c->cid.bytes, 16);
        info->cardinality = v::kManyInstances;
        copy_field(info->category, v::PClassInfoW::kCategorySize, c->category);
        if (c->unicode_name != nullptr) {
            copy_field16(info->name, v::PClassInfoW::kNameSize, c->unicode_name);
        } else {
            copy_field16(info->name, v::PClassInfoW::kNameSize, c->name);
        }
        info->classFlags = c->class_flags;
        copy_field(info->subCategories, v::PClassInfoW::kSubCategoriesSize, c->subcategories);
        copy_field16(info->vendor, v::PClassInfoW::kVendorSize, m.vendor);
        copy_field16(info->version, v::PClassInfoW::kVersionSize, m.version);
        copy_field16(info->sdkVersion, v::PClassInfoW::kVersionSize, v::kVstVersionString);
        return v::kResultOk;
    }

    v::tresult setHostContext(v::FUnknown*) override { return v::kResultOk; }

    v::tresult createInstance(v::FIDString cid, v::FIDString iid, void** obj) override {
        if (obj == nullptr) return v::kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr) return v::kInvalidArgument;
        const ModuleInfo& m = this_module();
        for (int i = 0; i < m.class_count; ++i) {
            if (!m.classes[i].cid.matches(cid)) continue;
            v::FUnknown* made = m.classes[i].create();
            if (made == nullptr) return v::kResultFalse;
            // The answer of queryInterface is the answer of createInstance: the
            // caller gets its own reference, the creation reference goes.
            const v::tresult answer = made->queryInterface(iid, obj);
            made->release();
            return answer;
        }
        return v::kNoInterface;
    }

    // The factory lives as long as the module: the last release does not end it.
    static Factory* instance() {
        static Factory* factory = new Factory();
        return factory;
    }

private:
    static const ClassEntry* entry(v::int32 index) {
        const ModuleInfo& m = this_module();
        if (index < 0 || index >= m.class_count) return nullptr;
        return &m.classes[index];
    }
};

}  // namespace

v::IPluginFactory3* module_factory() {
    Factory* f = Factory::instance();
    f->addRef();
    return f;
}

}  // namespace korvel::plugins
