// A loaded VST3 module behind the plug-in interface. The instance itself (instance.h) is the
// interface's Plugin, and its Proc the interface's Processor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/vst3/instance.h"
#include "host/vst3/module.h"

namespace korvel::host::vst3 {

class Vst3Module final : public Module {
 public:
  explicit Vst3Module(std::shared_ptr<const Loaded> loaded);

  const Format& format() const override;
  const std::filesystem::path& path() const override { return loaded_->path; }
  // The factory's audio classes, in factory index order.
  std::vector<PluginClass> classes() const override;
  Result<std::unique_ptr<Plugin>> create(const std::string& class_id) const override;

  const std::shared_ptr<const Loaded>& loaded() const { return loaded_; }

 private:
  std::shared_ptr<const Loaded> loaded_;
};

}  // namespace korvel::host::vst3
