/*
 * JSON values become text here, either as one string or streamed to a sink, with invalid UTF-8
 * replaced by U+FFFD on each path. For a file, write_file_atomic supplies the sink, and ToSink
 * gathers the serializer's small writes into larger pieces for it.
 */
#include "common/json.h"

#include <memory>
#include <string_view>

#include "common/files.h"

namespace korvel {

// Invalid UTF-8 coming from a plug-in must not throw while a report is written.
std::string json_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string json_indented(const Json& j, bool final_line_feed) {
  std::string s = j.dump(2, ' ', false, Json::error_handler_t::replace);
  if (final_line_feed) s += '\n';
  return s;
}

namespace {

// The serializer's output, handed on to the sink in pieces of up to 64 KiB.
class ToSink final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit ToSink(const ByteSink& sink) : sink_(sink) { buffer_.reserve(kPiece); }
  ~ToSink() override { flush(); }
  void write_character(char c) override {
    buffer_.push_back(c);
    if (buffer_.size() >= kPiece) flush();
  }
  // A run is appended whole before the size is tested, so one piece can exceed kPiece.
  void write_characters(const char* s, std::size_t length) override {
    buffer_.append(s, length);
    if (buffer_.size() >= kPiece) flush();
  }
  void flush() {
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  // Held by reference: the sink must outlive this object.
  const ByteSink& sink_;
  std::string buffer_;
};

}  // namespace

void json_indented_to(const ByteSink& sink, const Json& j, unsigned indent) {
  auto out = std::make_shared<ToSink>(sink);
  nlohmann::detail::serializer<Json> serializer(out, ' ', Json::error_handler_t::replace);
  // With indent 4, members start at 6 spaces and the closing bracket at 4.
  serializer.dump(j, true, false, 2, indent);
  out->flush();
}

Status write_json_atomic(const std::filesystem::path& path, const Json& j, bool final_line_feed) {
  return write_file_atomic(path, [&](const ByteSink& sink) {
    // This flushes before it returns, so the line feed lands last.
    json_indented_to(sink, j);
    if (final_line_feed) sink("\n");
  });
}

}  // namespace korvel
