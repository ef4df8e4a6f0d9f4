// Feeds arbitrary bytes to the answer parser in both modes, and to the chunked decoder alone.
// Whatever the bytes, the parser gives an answer or a message.
#include <string_view>

#include "fuzz.h"
#include "portal/http.h"

using korvel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = korvel::fuzz::text(data, size);
  for (const auto mode : {korvel::portal::Mode::direct, korvel::portal::Mode::curl}) {
    auto resp = korvel::portal::parse_response(bytes, mode);
    if (resp.ok()) {
      require(resp->status < 100 || resp->status > 199, "an interim answer is never the final one");
      require(resp->body.size() <= bytes.size(), "the body comes from the bytes");
      (void)resp->json();
      (void)resp->text();
    } else {
      require(!resp.message().empty(), "every failure has a message");
    }
  }
  auto body = korvel::portal::decode_chunked(bytes);
  require(!body.ok() || body->size() <= bytes.size(), "decoding never grows the data");
  return 0;
}
