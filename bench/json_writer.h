// A small writer of indented JSON for korvanta-bench's document.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// A small writer of indented JSON: values, keys and nesting, with the commas
// between members placed for the caller.
class JsonWriter {
 public:
  std::string text;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  // An object whose members stay on one line, with everything nested in it.
  void begin_inline_object() {
    open('{');
    ++inline_depth_;
  }
  void end_inline_object() {
    close('}');
    --inline_depth_;
  }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  JsonWriter& key(const char* name) {
    separate();
    quoted(name);
    text += ": ";
    after_key_ = true;
    return *this;
  }

  void value(double number) {
    separate();
    if (!std::isfinite(number)) {
      text += "null";
      return;
    }
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);  // shortest exact form
    text.append(digits, result.ptr);
  }
  void value(uint64_t number) {
    separate();
    text += std::to_string(number);
  }
  void value(int number) {
    separate();
    text += std::to_string(number);
  }
  void value(uint32_t number) { value(static_cast<uint64_t>(number)); }
  void value(bool flag) {
    separate();
    text += flag ? "true" : "false";
  }
  void values(const std::vector<double>& numbers) {
    begin_array();
    for (const double number : numbers) value(number);
    end_array();
  }
  void null() {
    separate();
    text += "null";
  }
  // Whole numbers on one line.
  void counts(const std::vector<uint64_t>& numbers) {
    open('[');
    ++inline_depth_;
    for (const uint64_t number : numbers) value(number);
    close(']');
    --inline_depth_;
  }
  void boolean(bool truth) {
    separate();
    text += truth ? "true" : "false";
  }
  void value(const std::string& string) {
    separate();
    quoted(string);
  }
  void value(const char* string) { value(std::string(string)); }
  void value(const std::optional<std::string>& string) {
    if (string) {
      value(*string);
    } else {
      separate();
      text += "null";
    }
  }

 private:
  std::string indent_ = "\n";
  bool first_ = true;
  bool after_key_ = false;
  int inline_depth_ = 0;

  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_) text += ',';
    text += inline_depth_ > 0 ? (first_ ? "" : " ") : indent_;
    first_ = false;
  }
  void open(char bracket) {
    separate();
    text += bracket;
    indent_ += "  ";
    first_ = true;
  }
  void close(char bracket) {
    indent_.resize(indent_.size() - 2);
    if (!first_ && inline_depth_ == 0) text += indent_;
    text += bracket;
    first_ = false;
  }
  void quoted(const std::string& string) {
    text += '"';
    for (const char c : string) {
      if (c == '"' || c == '\\') {
        text += '\\';
        text += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        text += escaped;
      } else {
        text += c;
      }
    }
    text += '"';
  }
};
