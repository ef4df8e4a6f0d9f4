#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "portal/http.h"
#include "portal/numbers.h"

namespace korvel::portal {

namespace {

constexpr std::string_view kNoAnswer = "the server closed the connection without an answer";
constexpr std::string_view kCutOff = "a cut-off chunked body";
constexpr std::string_view kBadChunkSize = "a bad chunk size";

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

Json Resp::json() const {
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded()) return nullptr;
  return j;
}

std::string Resp::text() const { return utf8_lossy(body); }

Result<std::string> decode_chunked(std::string_view rest) {
  std::string body;
  size_t pos = 0;
  for (;;) {
    if (rest.size() - pos <= 1) return error(std::string(kCutOff));
    const auto crlf = rest.find("\r\n", pos);
    if (crlf == std::string_view::npos) return error(std::string(kCutOff));
    std::string_view size_line = rest.substr(pos, crlf - pos);
    if (const auto semi = size_line.find(';'); semi != std::string_view::npos) size_line = size_line.substr(0, semi);
    const auto size = parse_hex_u64(trim(size_line));
    if (!size) return error(std::string(kBadChunkSize));
    if (*size == 0) return body;
    const size_t data = crlf + 2;
    const size_t left = rest.size() - data;
    if (left < 2 || left - 2 < *size) return error(std::string(kCutOff));
    body.append(rest.substr(data, static_cast<size_t>(*size)));
    pos = data + static_cast<size_t>(*size) + 2;
  }
}

Result<Resp> parse_response(std::string_view bytes, Mode mode) {
  for (;;) {
    const auto end = bytes.find("\r\n\r\n");
    if (bytes.size() < 4 || end == std::string_view::npos) return error(std::string(kNoAnswer));
    const std::string head = utf8_lossy(bytes.substr(0, end));
    const std::string_view rest = bytes.substr(end + 4);

    std::vector<std::string> lines = split(head, '\n');
    for (auto& line : lines)
      if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string& status_line = lines.front();
    const auto status_words = words(status_line);
    std::optional<uint16_t> status;
    if (status_words.size() >= 2) status = parse_decimal_u16(status_words[1]);
    if (!status) return error(fmt::format("not an HTTP answer: {}", status_line));

    Resp resp;
    resp.status = *status;
    for (size_t i = 1; i < lines.size(); ++i) {
      const auto colon = lines[i].find(':');
      if (colon == std::string::npos) continue;
      const std::string_view line = lines[i];
      resp.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }

    if ((resp.status >= 100 && resp.status <= 199) || status_line.find("Connection established") != std::string::npos) {
      bytes = rest;
      continue;
    }

    bool chunked = false;
    if (mode == Mode::direct) {
      for (const auto& [name, value] : resp.headers)
        if (lower(name) == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) chunked = true;
    }
    if (chunked) {
      auto body = decode_chunked(rest);
      if (!body) return error(body.message());
      resp.body = std::move(*body);
    } else {
      resp.body = std::string(rest);
    }
    return resp;
  }
}

}  // namespace korvel::portal
