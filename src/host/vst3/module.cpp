#include "host/vst3/module.h"

#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "host/path_key.h"
#include "host/vst3/bundle.h"
#include "host/vst3/text.h"
#include "platform/module.h"

namespace korvel::host::vst3 {

namespace vst = korvel::vst3;

std::string cid_hex(const Cid& cid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : cid) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

namespace {

struct Cache {
  std::mutex lock;
  std::map<PathKey, std::shared_ptr<const Loaded>> modules;
};

// Created on first use and kept for the life of the process: factories are never
// released behind the back of code that is still loaded.
Cache& cache() {
  static Cache* const instance = new Cache;
  return *instance;
}

}  // namespace

Result<std::shared_ptr<const Loaded>> load(const std::filesystem::path& path) {
  const PathKey key = path_key(path);
  {
    std::lock_guard guard(cache().lock);
    const auto found = cache().modules.find(key);
    if (found != cache().modules.end()) return found->second;
  }
  const std::string shown = path.string();
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_directory(path, ec)) {
    return error(fmt::format("{} is not there", shown));
  }
  auto code = load_bundle_code(path);
  if (!code) return error(code.message());

  using Entry = bool (*)(void*);
  auto entry = reinterpret_cast<Entry>(platform::find_symbol(*code, kBundleEntryName));
  if (entry == nullptr) {
    return error(fmt::format("{} is not a VST3 plug-in: it has no {}", shown,
                             kBundleEntryName));
  }
  if (!entry(code->handle)) {
    return error(fmt::format("{}: its {} refused", shown, kBundleEntryName));
  }
  auto get_factory = reinterpret_cast<vst::GetFactoryFunc>(
      platform::find_symbol(*code, "GetPluginFactory"));
  if (get_factory == nullptr) {
    return error(fmt::format("{} is not a VST3 plug-in: it has no GetPluginFactory", shown));
  }
  // GetPluginFactory hands over a reference of its own.
  auto factory = vst::IPtr<vst::IPluginFactory>::adopt(get_factory());
  if (!factory) return error(fmt::format("{}: it gave no plug-in factory", shown));

  auto module = std::make_shared<const Loaded>(Loaded{path, std::move(factory)});
  std::lock_guard guard(cache().lock);
  cache().modules[key] = module;
  return module;
}

namespace {

// One class read through the Unicode record: category and subcategories are 8-bit text, the name,
// vendor and version UTF-16. Nothing when the factory refuses the index or it is not an audio class.
std::optional<ClassInfo> unicode_class(vst::IPluginFactory3& factory, vst::int32 index,
                                       const std::string& factory_vendor) {
  vst::PClassInfoW info{};
  if (factory.getClassInfoUnicode(index, &info) != vst::kResultOk) return std::nullopt;
  if (text_of(info.category, sizeof info.category) != vst::kVstAudioEffectClass) return std::nullopt;
  ClassInfo cls;
  std::memcpy(cls.cid.data(), info.cid, 16);
  cls.name = text16(info.name, vst::PClassInfoW::kNameSize);
  cls.vendor = text16(info.vendor, vst::PClassInfoW::kVendorSize);
  if (cls.vendor.empty()) cls.vendor = factory_vendor;
  cls.version = text16(info.version, vst::PClassInfoW::kVersionSize);
  cls.subcategories = text_of(info.subCategories, sizeof info.subCategories);
  return cls;
}

}  // namespace

std::vector<ClassInfo> classes(const Loaded& module) {
  std::vector<ClassInfo> out;
  vst::IPluginFactory* factory = module.factory.get();
  if (factory == nullptr) return out;

  std::string factory_vendor;
  vst::PFactoryInfo finfo{};
  if (factory->getFactoryInfo(&finfo) == vst::kResultOk) {
    factory_vendor = text_of(finfo.vendor, sizeof finfo.vendor);
  }
  auto factory2 = vst::query<vst::IPluginFactory2>(factory);
  auto factory3 = vst::query<vst::IPluginFactory3>(factory);

  const vst::int32 count = factory->countClasses();
  for (vst::int32 index = 0; index < count; ++index) {
    vst::PClassInfo info{};
    if (factory->getClassInfo(index, &info) != vst::kResultOk) {
      // A class whose name the 8-bit record cannot hold is described by the third factory only.
      if (factory3) {
        if (auto cls = unicode_class(*factory3, index, factory_vendor)) out.push_back(std::move(*cls));
      }
      continue;
    }
    if (text_of(info.category, sizeof info.category) != vst::kVstAudioEffectClass) continue;
    ClassInfo cls;
    std::memcpy(cls.cid.data(), info.cid, 16);
    cls.name = text_of(info.name, sizeof info.name);
    cls.vendor = factory_vendor;
    if (factory2) {
      vst::PClassInfo2 info2{};
      if (factory2->getClassInfo2(index, &info2) == vst::kResultOk) {
        cls.subcategories = text_of(info2.subCategories, sizeof info2.subCategories);
        cls.version = text_of(info2.version, sizeof info2.version);
        std::string vendor = text_of(info2.vendor, sizeof info2.vendor);
        if (!vendor.empty()) cls.vendor = std::move(vendor);
      }
    }
    out.push_back(std::move(cls));
  }
  return out;
}

}  // namespace korvel::host::vst3
