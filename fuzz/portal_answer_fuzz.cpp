// The portal's JSON answers: a run as `status` and `submit` describe it and turn it into an exit
// status, the signers document `sign` compares a team with, and the error an answer carries. The
// first byte picks the answer's status: 200, 401 or 4xx.
#include <string>

#include "fuzz.h"
#include "portal/client.h"
#include "portal/http.h"
#include "portal/json_fields.h"
#include "portal/runs.h"
#include "portal/sign.h"

using korvel::fuzz::require;
namespace portal = korvel::portal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  portal::Resp resp;
  resp.status = data[0] < 128 ? 200 : data[0] < 192 ? 401 : static_cast<uint16_t>(400 + data[0] % 100);
  resp.body = std::string(korvel::fuzz::text(data + 1, size - 1));
  const korvel::Json answer = resp.json();

  const auto lines = portal::describe_run(answer, "https://portal.example");
  require(!lines.empty() && lines.front().rfind(portal::text_or(answer, "id", "?"), 0) == 0,
          "a run's description starts with its id");
  const auto status = portal::string_at(answer, "status");
  const bool settled_well = status == "queued" || status == "running" ||
                            (status == "complete" && portal::string_at(answer, "verdict") == "pass");
  require((portal::run_exit(answer) == 0) == settled_well, "only a waiting or passed run exits 0");

  const auto match = portal::signer_match(true, std::string("TEAM123456"), answer, "2026-06-01T00:00:00Z");
  require(!match.text.empty(), "the comparison says what it found");
  require(!portal::signer_match(false, std::nullopt, answer, "2026-06-01T00:00:00Z").matches,
          "an unsigned bundle never matches");

  if (resp.status != 200) require(!portal::api_error(resp).empty(), "a refusal says why");
  return 0;
}
