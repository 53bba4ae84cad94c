#include <cstdio>
#include <cstdlib>

#include "base/Log.h"
#include "formats/qn4/Qn4Parse.h"

const char* QnParseState::KeepString(const char* text, size_t length) {
  if (length > kQn4StringLength) {
    LogMessage("%s list line %d: a string of %zu characters was cut to %zu", m_kind, int(line), length,
               kQn4StringLength);
    length = kQn4StringLength;
  }
  std::string& slot = m_strings[m_next];
  m_next = (m_next + 1) % 4;
  slot.assign(text, length);
  return slot.c_str();
}

void* QnParseState::StackAlloc(size_t bytes) {
  m_stacks.push_back(std::make_unique<char[]>(bytes));
  return m_stacks.back().get();
}

double QnDecimal(const char* text, int length) {
  // Plain digits without a point are read here (the common case), anything else by strtod.
  const char* at = text;
  const bool negative = *at == '-';
  if (negative) ++at;
  if (length - (negative ? 1 : 0) <= 15) {
    int64_t value = 0;
    const char* end = text + length;
    for (; at < end && *at >= '0' && *at <= '9'; ++at) value = value * 10 + (*at - '0');
    if (at == end) return double(negative ? -value : value);
  }
  return std::strtod(text, nullptr);
}

double QnHex(const char* digits) {
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = digits[i];
    const uint32_t digit = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
    value = value * 16 + digit;
  }
  return double(int32_t(value));
}

std::string QnLexMessage(int32_t line, const char* what, const char* text, int length) {
  const std::string shown(text, size_t(length > 64 ? 64 : length));
  char head[64];
  std::snprintf(head, sizeof head, "line %d: ", int(line));
  return std::string(head) + what + ": " + shown + "\n";
}
