// Feeds arbitrary bytes to the answer parser in both modes, and to the chunked
// decoder alone. Whatever the bytes, the parser gives an answer or a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto mode : {korvel::portal::Mode::direct, korvel::portal::Mode::curl}) {
    auto resp = korvel::portal::parse_response(bytes, mode);
    if (resp.ok()) {
      (void)resp->json();
      (void)resp->text();
    } else if (resp.message().empty()) {
      __builtin_trap();  // every failure has a message
    }
  }
  auto body = korvel::portal::decode_chunked(bytes);
  if (body.ok() && body->size() > bytes.size()) __builtin_trap();  // decoding never grows the data
  return 0;
}
