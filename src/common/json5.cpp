/*
 * A recursive-descent reader that turns JSON5 text into a Json value, one decoded character at a
 * time. The current character is held in c_, next() moves on and peek() looks one further. A parse
 * function starts with c_ on its first character and leaves it on the first one after the value.
 * Errors are thrown as Failure with the current line and column, and parse_json5 turns them into a
 * Result. To blame the start of a construct, a function saves the position on entry and puts it
 * back before failing.
 */
#include "common/json5.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "common/utf8.h"

namespace korvel {

namespace {

// Both markers lie above U+10FFFF, so no decoded character can equal them.
constexpr char32_t kEnd = 0xFFFFFFFF;  // past the last character
constexpr char32_t kBad = 0xFFFFFFFE;  // bytes that are not UTF-8
constexpr int kDeepest = 512;          // nesting beyond this is refused, not recursed into

struct Failure {
  std::string message;
};

bool is_line_break(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// JSON5's white space: ECMAScript's, which is the space separators of Unicode besides these.
bool is_space(char32_t c) {
  switch (c) {
    case '\t': case '\v': case '\f': case ' ': case 0xA0: case 0x1680: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
      return true;
    default:
      return (c >= 0x2000 && c <= 0x200A) || is_line_break(c);
  }
}

int hex_digit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// A character that may begin or go on in an unquoted key. Past ASCII every letter, mark and
// connector counts; korvel takes any character there that is neither space nor a line break.
bool is_key_start(char32_t c) {
  // The markers are above 0x80 too and must be ruled out. If kEnd counted as a key character,
  // parse_identifier would loop forever, as next() does not move at the end.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' ||
         (c >= 0x80 && c != kEnd && c != kBad && !is_space(c));
}
bool is_key_part(char32_t c) { return is_key_start(c) || is_digit(c); }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) { c_ = decode(at_, width_); }

  Json document() {
    skip_blank();
    Json value = parse_value(0);
    skip_blank();
    if (c_ != kEnd) fail(fmt::format("{} after the value", unexpected()));
    return value;
  }

 private:
  // The character at byte `at` and its width in bytes; kEnd past the text, kBad for bytes that are
  // not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
  char32_t decode(std::size_t at, std::size_t& width) const {
    // A width of zero at the end makes peek() answer kEnd there as well.
    width = 0;
    if (at >= text_.size()) return kEnd;
    const auto b = static_cast<unsigned char>(text_[at]);
    width = 1;
    if (b < 0x80) return b;
    std::size_t need;
    char32_t c, least;
    // Lead bytes C0 and C1 could only begin overlong forms, and F5 and up only values past
    // U+10FFFF. For E2 82 AC, need is 2 and c starts as 2, then becomes 0x82 and at last 0x20AC.
    if (b >= 0xC2 && b <= 0xDF) need = 1, c = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) need = 2, c = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) need = 3, c = b & 0x07, least = 0x10000;
    else return kBad;
    // The index of the last byte the character needs, which must lie inside the text.
    if (at + need >= text_.size()) return kBad;
    for (std::size_t k = 1; k <= need; ++k) {
      const auto d = static_cast<unsigned char>(text_[at + k]);
      if ((d & 0xC0) != 0x80) return kBad;
      c = (c << 6) | (d & 0x3F);
    }
    // The lead byte does not rule out every overlong form: E0 80 80 comes to 0, below the 0x800
    // that three bytes must reach.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kBad;
    width = need + 1;
    return c;
  }

  // Moves past the current character, counting lines (CR LF is one break) and columns.
  void next() {
    if (c_ == kEnd) return;
    // On the CR of a CR LF neither count moves, and the LF that follows counts the line.
    if (is_line_break(c_) && !(c_ == '\r' && peek() == '\n')) {
      ++line_;
      column_ = 1;
    } else if (!(c_ == '\r' && peek() == '\n')) {
      ++column_;
    }
    at_ += width_;
    c_ = decode(at_, width_);
  }

  char32_t peek() const {
    std::size_t w;
    return decode(at_ + width_, w);
  }

  // Being noreturn, it can end a function that returns a value, as parse_value does.
  [[noreturn]] void fail(const std::string& why) const {
    throw Failure{fmt::format("line {}, column {}: {}", line_, column_, why)};
  }

  std::string shown() const {
    if (c_ == kBad) return "bytes that are not UTF-8";
    if (is_line_break(c_)) return "a line break";
    // Spaces, control characters and anything past ASCII are shown by number, so a space reads
    // U+0020 and the message stays legible.
    if (c_ >= 0x21 && c_ < 0x7F) return fmt::format("'{}'", static_cast<char>(c_));
    return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c_));
  }
  std::string unexpected() const { return c_ == kEnd ? "the text ends" : "unexpected " + shown(); }

  void expect(char32_t want, const char* where) {
    if (c_ != want) fail(fmt::format("{} {}", unexpected(), where));
    next();
  }

  void skip_blank() {
    for (;;) {
      if (is_space(c_)) {
        next();
      } else if (c_ == '/' && peek() == '/') {
        while (c_ != kEnd && !is_line_break(c_)) next();
      } else if (c_ == '/' && peek() == '*') {
        const std::size_t line = line_, column = column_;
        next();
        next();
        while (!(c_ == '*' && peek() == '/')) {
          // Tested on each round because next() stands still at the end of the text.
          if (c_ == kEnd) {
            line_ = line, column_ = column;
            fail("a comment begun here is not closed");
          }
          next();
        }
        next();
        next();
      } else if (c_ == kBad) {
        fail("the text is not UTF-8");
      } else {
        return;
      }
    }
  }

  Json parse_value(int depth) {
    // The outermost value has depth 0, so 513 brackets inside one another are read, and a value
    // within the innermost is refused. This bounds the recursion, and with it the stack.
    if (depth > kDeepest) fail(fmt::format("values nested deeper than {}", kDeepest));
    switch (c_) {
      case '{': return parse_object(depth);
      case '[': return parse_array(depth);
      case '"': case '\'': return parse_string();
      default: break;
    }
    // Infinity and NaN go to the number reader before the word branch can take them. The words
    // null, true and false begin in lower case, so none is caught here.
    if (c_ == '+' || c_ == '-' || c_ == '.' || is_digit(c_) || c_ == 'I' || c_ == 'N') return parse_number();
    if (is_key_start(c_)) {
      const std::size_t line = line_, column = column_;
      const std::string word = parse_identifier();
      if (word == "null") return nullptr;
      if (word == "true") return true;
      if (word == "false") return false;
      // Points the message at the word's first character, since reading it has moved the position
      // past its end.
      line_ = line, column_ = column;
      fail(fmt::format("'{}' is not a value", word));
    }
    fail(fmt::format("{} where a value belongs", unexpected()));
  }

  // After a member of an object or an array: a comma and the blank after it, or the closing bracket,
  // which is left for the caller.
  void after_member(char32_t close, const char* in) {
    skip_blank();
    // A trailing comma needs no case of its own: in "[1,]" the caller's loop then sees the bracket
    // and ends. In "[1,,2]" parse_value meets the second comma and fails.
    if (c_ == ',') {
      next();
      skip_blank();
    } else if (c_ != close) {
      fail(fmt::format("{} in {}, where ',' or '{}' belongs", unexpected(), in, static_cast<char>(close)));
    }
  }

  Json parse_object(int depth) {
    Json object = Json::object();
    next();
    skip_blank();
    while (c_ != '}') {
      std::string key;
      if (c_ == '"' || c_ == '\'') key = parse_string();
      else if (is_key_start(c_) || c_ == '\\') key = parse_identifier();
      else fail(fmt::format("{} where a key belongs", unexpected()));
      skip_blank();
      expect(':', "after a key, where ':' belongs");
      skip_blank();
      // Assignment, not insertion, is what lets a repeated key take its last value.
      object[key] = parse_value(depth + 1);
      after_member('}', "an object");
    }
    next();
    return object;
  }

  Json parse_array(int depth) {
    Json array = Json::array();
    next();
    skip_blank();
    while (c_ != ']') {
      array.push_back(parse_value(depth + 1));
      after_member(']', "an array");
    }
    next();
    return array;
  }

  // Four hex digits of a \u escape.
  char32_t unit() {
    char32_t u = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_digit(c_);
      if (d < 0) fail(fmt::format("{} in a \\u escape, where a hex digit belongs", unexpected()));
      u = u * 16 + static_cast<char32_t>(d);
      next();
    }
    return u;
  }

  // A \u escape (the backslash read), joining a surrogate pair; a lone surrogate is refused, as its
  // text could not be UTF-8.
  char32_t unicode_escape() {
    // From a string the current character is already 'u', so this can fail only for a key, which
    // is why the message names one.
    expect('u', "after '\\' in a key, where 'u' belongs");
    const char32_t high = unit();
    if (high >= 0xDC00 && high <= 0xDFFF) fail("a \\u escape is half of a surrogate pair");
    if (high < 0xD800 || high > 0xDBFF) return high;
    if (c_ != '\\' || peek() != 'u') fail("a \\u escape is half of a surrogate pair");
    next();
    next();
    const char32_t low = unit();
    if (low < 0xDC00 || low > 0xDFFF) fail("a \\u escape is half of a surrogate pair");
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  }

  std::string parse_identifier() {
    std::string out;
    bool first = true;
    while (first ? (is_key_start(c_) || c_ == '\\') : (is_key_part(c_) || c_ == '\\')) {
      if (c_ == '\\') {
        next();
        const char32_t c = unicode_escape();
        if (!(first ? is_key_start(c) : is_key_part(c)))
          fail(fmt::format("U+{:04X} cannot be part of an unquoted key", static_cast<std::uint32_t>(c)));
        append_utf8(out, c);
      } else {
        append_utf8(out, c_);
        next();
      }
      first = false;
    }
    return out;
  }

  std::string parse_string() {
    // Only the quote that opened the string closes it, so the other kind may stand inside
    // unescaped.
    const char32_t quote = c_;
    const std::size_t line = line_, column = column_;
    next();
    std::string out;
    for (;;) {
      if (c_ == quote) {
        next();
        return out;
      }
      // U+2028 and U+2029 are left out on purpose: JSON5 allows them unescaped in a string, so
      // is_line_break would be too strict here.
      if (c_ == kEnd || c_ == '\n' || c_ == '\r') {
        line_ = line, column_ = column;
        fail("a string begun here is not closed on its line");
      }
      if (c_ == kBad) fail("the text is not UTF-8");
      if (c_ != '\\') {
        append_utf8(out, c_);
        next();
        continue;
      }
      // Each case below leaves c_ on the last character of its escape, and the next() after the
      // switch passes it.
      next();
      const char32_t e = c_;
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        // Continues instead of breaking: unicode_escape has already moved past its last digit, and
        // the shared next() would swallow the character after it.
        case 'u': append_utf8(out, unicode_escape()); continue;
        case 'x': {
          next();
          const int hi = hex_digit(c_);
          // The second digit is only peeked at, then stepped onto for the shared next(). In \x41
          // the digits 4 and 1 give 65, the letter A. The value is a character, not a byte, so
          // \xE9 is stored as two bytes of UTF-8.
          const int lo = hi < 0 ? -1 : hex_digit(peek());
          if (lo < 0) fail("a \\x escape needs two hex digits");
          append_utf8(out, static_cast<char32_t>(hi * 16 + lo));
          next();
          break;
        }
        case '0':
          if (is_digit(peek())) fail("a digit after \\0 is not an escape JSON5 allows");
          out += '\0';
          break;
        case '\r':  // a line continuation: the break is no part of the string
          // Steps onto the LF so that the shared next() removes both characters of the break.
          if (peek() == '\n') next();
          break;
        case '\n': case 0x2028: case 0x2029: break;
        case kEnd:
          line_ = line, column_ = column;
          fail("a string begun here is not closed on its line");
        case kBad: fail("the text is not UTF-8");
        default:
          // Reached for 1 to 9 only, as 0 has its own case.
          if (is_digit(e)) fail(fmt::format("\\{} is not an escape JSON5 allows", static_cast<char>(e)));
          append_utf8(out, e);  // any other character stands for itself
      }
      next();
    }
  }

  Json parse_number() {
    const std::size_t line = line_, column = column_;
    bool negative = false;
    if (c_ == '+' || c_ == '-') {
      negative = c_ == '-';
      next();
    }
    const auto word = [&](std::string_view w) {
      for (char k : w) {
        if (c_ != static_cast<char32_t>(k)) {
          line_ = line, column_ = column;
          fail("a number is not written as JSON5 writes one");
        }
        next();
      }
      // The word must end here, so "Infinityx" is refused and not read as Infinity with something
      // left over.
      if (is_key_part(c_)) fail(fmt::format("{} after a number", unexpected()));
    };
    if (c_ == 'I') {
      word("Infinity");
      return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (c_ == 'N') {
      word("NaN");
      return std::numeric_limits<double>::quiet_NaN();
    }
    // Tested before the decimal branch, which would take the 0 and then stumble on the x.
    if (c_ == '0' && (peek() == 'x' || peek() == 'X')) {
      next();
      next();
      if (hex_digit(c_) < 0) fail(fmt::format("{} where a hex digit belongs", unexpected()));
      std::uint64_t whole = 0;
      double wide = 0;
      bool fits = true;
      for (; hex_digit(c_) >= 0; next()) {
        const auto d = static_cast<unsigned>(hex_digit(c_));
        // Tests for overflow before multiplying. Up to 16 digits fit, not counting leading zeros.
        // Once false, fits stays false and whole wraps round unused, while wide carries the value
        // as a double.
        fits = fits && whole <= (std::numeric_limits<std::uint64_t>::max() - d) / 16;
        whole = whole * 16 + d;
        wide = wide * 16 + d;
      }
      if (is_key_part(c_) || c_ == '.') fail(fmt::format("{} after a number", unexpected()));
      return integer(negative, whole, fits, wide);
    }
    std::string digits;  // the number as strtod reads it
    bool point = false, exponent = false, integral = false;
    if (c_ == '0') {
      digits += '0';
      integral = true;
      next();
      if (is_digit(c_)) fail("a number does not begin with 0 and go on with digits");
    }
    for (; is_digit(c_); next()) digits += static_cast<char>(c_), integral = true;
    bool fraction = false;
    if (c_ == '.') {
      point = true;
      digits += '.';
      next();
      for (; is_digit(c_); next()) digits += static_cast<char>(c_), fraction = true;
    }
    // Digits on one side of the point are enough: ".5" and "5." pass, while "." and a lone sign do
    // not.
    if (!integral && !fraction) {
      line_ = line, column_ = column;
      fail("a number has no digits");
    }
    if (c_ == 'e' || c_ == 'E') {
      exponent = true;
      digits += 'e';
      next();
      if (c_ == '+' || c_ == '-') {
        digits += static_cast<char>(c_);
        next();
      }
      if (!is_digit(c_)) fail(fmt::format("{} in a number's exponent, where a digit belongs", unexpected()));
      for (; is_digit(c_); next()) digits += static_cast<char>(c_);
    }
    // Catches what runs straight on from the number, such as "5px" or "1.2.3".
    if (is_key_part(c_) || c_ == '.') fail(fmt::format("{} after a number", unexpected()));
    // A point or an exponent makes a double even of a whole value: 1.0 and 1e3 do not become
    // integers.
    if (!point && !exponent) {
      std::uint64_t whole = 0;
      bool fits = true;
      for (char d : digits) {
        const auto v = static_cast<unsigned>(d - '0');
        // At the limit, 18446744073709551615 passes, as 1844674407370955161 is just allowed before
        // a final 5. Before a final 6 the bound is one lower, so the next number up fails and goes
        // on to strtod.
        fits = fits && whole <= (std::numeric_limits<std::uint64_t>::max() - v) / 10;
        whole = whole * 10 + v;
      }
      if (fits) return integer(negative, whole, true, 0);
    }
    // The sign was never put in digits, so it is applied afterwards, which also keeps the sign of
    // -0.0. A value too large for a double comes back as infinity.
    const double v = std::strtod(digits.c_str(), nullptr);
    return negative ? -v : v;
  }

  // An integer as JSON holds one: negative ones that fit int64, others that fit uint64, the rest
  // (and -0) as doubles.
  static Json integer(bool negative, std::uint64_t whole, bool fits, double wide) {
    // Only hexadecimal numbers arrive with fits false, since the decimal path calls this only when
    // the digits fit.
    if (!fits) return negative ? -wide : wide;
    if (!negative) return whole;
    // An integer has no negative zero, so a double keeps the sign.
    if (whole == 0) return -0.0;
    // The negative range reaches one further than the positive, to 9223372036854775808.
    // Subtracting from zero as unsigned avoids overflow at that limit: for 5 it gives 2^64 - 5,
    // which converts to -5.
    if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return static_cast<std::int64_t>(0 - whole);
    return -static_cast<double>(whole);
  }

  // A view, not a copy: the caller's text must stay alive while the reader works.
  std::string_view text_;
  std::size_t at_ = 0, width_ = 0;
  char32_t c_ = kEnd;
  std::size_t line_ = 1, column_ = 1;
};

}  // namespace

Result<Json> parse_json5(std::string_view text) {
  try {
    // Only Failure is turned into an error result; any other exception, such as running out of
    // memory, passes through to the caller.
    return Reader(text).document();
  } catch (const Failure& f) {
    return error(f.message);
  }
}

}  // namespace korvel
