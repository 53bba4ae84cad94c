/*
 * Stores an iXML body as raw bytes and searches it as 8-bit or UTF-16 text. A caller sets the
 * length, fills the buffer and then calls DetectEncoding, whose wide flag decides how the lookups
 * count and read characters. GetElement builds on FindText and Characters and needs no well-formed
 * document; GetElementTexts hands the body to pugixml instead.
 */
#include "media/audio/iXMLChunk.h"

#include <algorithm>
#include <cstring>

#include <pugixml.hpp>

#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {
constexpr uint32_t kTrailingZeros = 4;
}  // namespace

iXMLChunk::iXMLChunk() : m_body(kTrailingZeros, 0) {}

void iXMLChunk::SetLength(uint32_t length) {
  // A length of 7 becomes 8, with 12 bytes allocated, as the trailing zeros are not part of
  // m_length. Earlier content is erased, so the body must be filled after this call.
  m_length = length + (length & 1u);
  m_body.assign(size_t(m_length) + kTrailingZeros, 0);
  m_wide = false;
}

bool iXMLChunk::DetectEncoding() {
  // The longest test below reads 10 bytes: a 2-byte mark and 8 bytes of text.
  if (m_length <= 11) return false;
  uint8_t* b = m_body.data();
  static const uint8_t kNarrow[] = {'<', '?', 'x', 'm'};
  static const uint8_t kWide[] = {'<', 0, '?', 0, 'x', 0, 'm', 0};
  if (std::memcmp(b, kNarrow, 4) == 0) {
    m_wide = false;
    return true;
  }
  if (std::memcmp(b, kWide, 8) == 0 || (b[0] == 0xFF && b[1] == 0xFE && std::memcmp(b + 2, kWide, 8) == 0)) {
    m_wide = true;
    return true;
  }
  if (b[0] == 0xFE && b[1] == 0xFF) {
    // The mark is swapped too and becomes FF FE, so a second call does not swap the text back.
    for (uint32_t i = 0; i + 1 < m_length; i += 2) std::swap(b[i], b[i + 1]);
    m_wide = true;
    return true;
  }
  return false;
}

bool iXMLChunk::FindText(int32_t start, const char16_t* text, int32_t* position) const {
  if (text == nullptr || start < 0) return false;
  const int32_t count = int32_t(GetCharCount());
  if (m_wide) {
    const char16_t* needle = text;
    const size_t n = plat::WideLength(needle);
    if (n == 0) return false;
    for (int32_t i = start; i + int32_t(n) <= count; ++i) {
      size_t k = 0;
      for (; k < n; ++k) {
        const uint8_t* p = m_body.data() + 2 * (size_t(i) + k);
        // Units are put together from bytes, so the host's byte order and the buffer's alignment
        // do not matter.
        if (char16_t(p[0] | (p[1] << 8)) != needle[k]) break;
      }
      if (k == n) {
        if (position != nullptr) *position = i;
        return true;
      }
    }
    return false;
  }
  const std::string needle = plat::Utf16ToUtf8(text);
  // The start test keeps body + start within the body. An empty needle is refused, so a hit at end
  // can only mean no match.
  if (needle.empty() || start > count) return false;
  const char* body = reinterpret_cast<const char*>(m_body.data());
  const char* end = body + count;
  const char* hit = std::search(body + start, end, needle.begin(), needle.end());
  if (hit == end) return false;
  if (position != nullptr) *position = int32_t(hit - body);
  return true;
}

std::u16string iXMLChunk::Characters(int32_t begin, int32_t end) const {
  if (m_wide) {
    std::u16string out;
    for (int32_t i = begin; i < end; ++i) {
      const uint8_t* p = m_body.data() + 2 * size_t(i);
      out.push_back(char16_t(p[0] | (p[1] << 8)));
    }
    return out;
  }
  return plat::NarrowToUtf16(std::string_view(reinterpret_cast<const char*>(m_body.data()) + begin, size_t(end - begin)));
}

// The tags are matched as plain text, so an opening tag with attributes is not found. For an
// element TAKE with text 12 at position 0, the text runs from 6 to 8 and *position becomes 15. On
// failure *position keeps its value.
bool iXMLChunk::GetElement(int32_t* position, const char16_t* name, char16_t* text) const {
  if (position == nullptr || name == nullptr || text == nullptr) return false;
  text[0] = 0;
  if (plat::WideLength(name) >= size_t(kMaxElementName)) return false;
  const std::u16string open = u"<" + std::u16string(name) + u">";
  const std::u16string close = u"</" + std::u16string(name) + u">";
  int32_t at = 0, closeAt = 0;
  if (!FindText(*position, open.c_str(), &at)) return false;
  // Positions count characters; the length of the opening tag in the body's units.
  const int32_t openLength = m_wide ? int32_t(open.size()) : int32_t(plat::Utf16ToUtf8(open).size());
  const int32_t begin = at + openLength;
  if (!FindText(begin, close.c_str(), &closeAt)) return false;
  // An empty element ends here, so a loop over repeated elements stops at it.
  if (closeAt <= begin) return false;
  std::u16string value = Characters(begin, closeAt);
  if (value.size() > size_t(kMaxElementText)) value.resize(kMaxElementText);
  std::copy(value.begin(), value.end(), text);
  text[value.size()] = 0;
  const int32_t closeLength = m_wide ? int32_t(close.size()) : int32_t(plat::Utf16ToUtf8(close).size());
  *position = closeAt + closeLength;
  return true;
}

bool iXMLChunk::GetElement(const char16_t* name, char16_t* text) const {
  int32_t position = 0;
  return GetElement(&position, name, text);
}

bool iXMLChunk::GetElementTexts(const char* name, std::vector<std::u16string>* texts) const {
  if (name == nullptr || texts == nullptr || m_length == 0) return false;
  texts->clear();
  pugi::xml_document document;
  pugi::xml_parse_result result;
  const unsigned options = pugi::parse_default;
  if (m_wide) {
    result = document.load_buffer(m_body.data(), GetCharCount() * 2, options, pugi::encoding_utf16_le);
  } else {
    // The text up to the first NUL; Windows-1252 when it is not UTF-8.
    const char* body = reinterpret_cast<const char*>(m_body.data());
    // Cutting at the first NUL removes zero padding, such as the bytes Build leaves after its
    // text.
    const std::string_view bytes(body, strnlen(body, m_length));
    const std::string utf8 = plat::IsValidUtf8(bytes) ? std::string(bytes) : plat::Utf16ToUtf8(plat::Cp1252ToUtf16(bytes));
    // The encoding is given explicitly, so pugixml does not go by the document's declaration,
    // which may still name the encoding from before the conversion.
    result = document.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
  }
  if (!result) return false;
  struct Collector : pugi::xml_tree_walker {
    const char* name;
    std::vector<std::u16string>* out;
    bool for_each(pugi::xml_node& node) override {
      // Names are compared case-sensitively and at any depth. An element without text adds an
      // empty string, unlike GetElement, which returns false for it.
      if (node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0) {
        std::u16string value = plat::Utf8ToUtf16(node.text().get());
        if (value.size() > size_t(kMaxElementText)) value.resize(kMaxElementText);
        out->push_back(std::move(value));
      }
      return true;
    }
  } collector;
  collector.name = name;
  collector.out = texts;
  document.traverse(collector);
  return true;
}
