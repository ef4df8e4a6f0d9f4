// Feeds arbitrary bytes to the drawing's safety scan and, as plate.json, to the plate rules.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "common/files.h"
#include "host/plate/plate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)korvel::plate::drawing_fault(bytes);

  static const std::filesystem::path folder = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("korvel-plate-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "p");
    return dir;
  }();
  korvel::Json doc = korvel::Json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) return 0;
  (void)korvel::write_file_atomic(folder / "p" / "plate.json", bytes);
  (void)korvel::write_file_atomic(folder / "p" / "face.svg", bytes);
  (void)korvel::plate::find(folder, "4B52564C4741494E50524F4300000001", "Gain", "korvel");
  (void)korvel::plate::check(korvel::plate::Found{"p", folder / "p", doc});
  return 0;
}
