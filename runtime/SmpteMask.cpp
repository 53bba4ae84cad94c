/*
 * Splits a time text into digit fields and separators, and uses that shape to edit, complete and
 * check typed times. An instance needs SetFormat first; after that the shift methods change only
 * the queue of digits, and Fill writes the queue back into a text. The static functions build
 * temporary masks of their own and take the zero text of the current display format as their
 * pattern, so their results change with that format.
 */
#include "runtime/SmpteMask.h"

#include <algorithm>

#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace {

bool IsSign(char16_t c) { return c == u'+' || c == u'-'; }

/// The fields of a text, as SetFormat finds them.
std::vector<SmpteMask::Range> FieldsOf(const std::u16string& text) {
  SmpteMask mask;
  mask.SetFormat(text);
  return mask.Fields();
}

/// The number the digits of `text` in [start, end) spell ('#' counts as 0).
int FieldNumber(const std::u16string& text, SmpteMask::Range field) {
  int value = 0;
  for (int i = field.first; i < field.second && i < int(text.size()); ++i) {
    const char16_t c = text[std::size_t(i)];
    value = value * 10 + (c >= u'0' && c <= u'9' ? c - u'0' : 0);
  }
  return value;
}

}  // namespace

// "01:02" gives the fields (0,2) and (3,5); "+01:02" gives (0,0), (1,3) and (4,6).
void SmpteMask::SetFormat(const std::u16string& text) {
  m_length = int(text.size());
  m_digits.clear();
  m_fieldOf.clear();
  m_fields.clear();
  int field = 0;
  int start = 0;
  bool inSeparators = false;
  for (int i = 0; i < m_length; ++i) {
    const char16_t c = text[std::size_t(i)];
    // Recorded before the field number moves on, so the first separator of a run belongs to the
    // field it closes and the rest of the run to the next field.
    m_fieldOf.push_back(field);
    if (IsDigitPlace(c)) {
      m_digits.push_back(c);
      inSeparators = false;
      continue;
    }
    if (!inSeparators) {
      m_fields.emplace_back(start, i);
      ++field;
      inSeparators = true;
    }
    start = i + 1;
  }
  // The last field has no separator to close it. An empty text therefore still has one field,
  // (0,0).
  m_fields.emplace_back(start, m_length);
}

int SmpteMask::FieldOf(int position) const {
  if (position < 0 || position >= int(m_fieldOf.size())) return -1;
  return m_fieldOf[std::size_t(position)];
}

SmpteMask::Range SmpteMask::GetField(int position, int offset) const {
  const int field = FieldOf(position);
  if (field < 0 || m_fields.empty()) return {0, 0};
  const int moved = std::clamp(field + offset, 0, int(m_fields.size()) - 1);
  return m_fields[std::size_t(moved)];
}

// One digit leaves for the one that enters, so the count keeps matching the digit places: "0012"
// with 3 becomes "0123".
void SmpteMask::ShiftIn(char16_t digit) {
  if (!m_digits.empty()) m_digits.pop_front();
  m_digits.push_back(digit);
}

void SmpteMask::ShiftOut() {
  if (m_digits.empty()) return;
  m_digits.pop_back();
  m_digits.push_front(u'0');
}

void SmpteMask::Fill(std::u16string& text) const {
  auto digit = m_digits.begin();
  for (char16_t& c : text) {
    if (digit == m_digits.end()) break;
    if (IsDigitPlace(c)) c = *digit++;
  }
}

void SmpteMask::Clear() { std::fill(m_digits.begin(), m_digits.end(), u'0'); }

std::u16string SmpteMask::MakeZeroTimeText() {
  if (GetTimeDisplayFormat() == 1) return u"  000001.01.01";
  char16_t buffer[40] = {};
  SAMPLE64(int64_t(0)).Format(buffer);
  return buffer;
}

std::optional<SmpteMask::Range> SmpteMask::FindInvalidField(const std::u16string& text) {
  // The sign is cut off so that positions line up with the zero text and fields[1] is the minutes
  // in the check below; the offset is added back to the ranges returned.
  const int offset = !text.empty() && IsSign(text[0]) ? 1 : 0;
  const std::u16string unsigned_ = text.substr(std::size_t(offset));
  const std::u16string zero = MakeZeroTimeText();
  const std::vector<Range> fields = FieldsOf(unsigned_);
  for (const Range& field : fields) {
    if (field.first >= field.second) continue;
    // Each field is tested alone over zeros, so a refusal can be blamed on that field. Positions
    // are compared one to one, which needs a text already in the full shape, as NormaliseText
    // makes it.
    std::u16string overlay = zero;
    for (int i = field.first; i < field.second && i < int(overlay.size()); ++i)
      overlay[std::size_t(i)] = unsigned_[std::size_t(i)];
    if (!ValidateTimeString(overlay.c_str())) return Range{field.first + offset, field.second + offset};
  }
  // Drop-frame counts skip frame labels 0 and 1 at the start of every minute that is
  // not a tenth: such a text names no frame.
  const int format = GetTimeDisplayFormat();
  if ((format == 0 || format == 4 || format == 5) && g_pTimeDomain->IsDropFrame() && fields.size() >= 4) {
    const int minutes = FieldNumber(unsigned_, fields[1]);
    const int seconds = FieldNumber(unsigned_, fields[2]);
    const int frames = FieldNumber(unsigned_, fields[3]);
    // "01:05:00;01" is refused with the range (9,11), while "01:10:00;01" passes because minute 10
    // is a tenth.
    if (seconds == 0 && frames < 2 && minutes % 10 != 0) return Range{fields[3].first + offset, fields[3].second + offset};
  }
  return std::nullopt;
}

std::u16string SmpteMask::NormaliseText(const std::u16string& typed) {
  return NormaliseText(typed, MakeZeroTimeText());
}

// Fills the zero text from right to left. "1:5" over "00:00:00:00" puts 5 in the last place, pads
// it to 05, copies the colon, then writes 1 and pads it to 01, giving "00:00:01:05". Places left
// of the typed part keep the zero text.
std::u16string SmpteMask::NormaliseText(const std::u16string& typed, const std::u16string& zero) {
  std::u16string result = zero;
  const bool signed_ = !typed.empty() && IsSign(typed[0]);
  if (signed_) result.insert(result.begin(), typed[0]);
  // The sign stays in front; the walk ends at it.
  const int first = signed_ ? 1 : 0;
  SmpteMask shape;
  shape.SetFormat(result);
  const std::vector<Range>& groups = shape.Fields();
  int group = int(groups.size()) - 1;
  int count = 0;
  int r = int(result.size()) - 1;
  const auto pad = [&] {
    // More groups may be typed than the shape has; those have no width to pad to.
    if (group < 0) return;
    const int width = groups[std::size_t(group)].second - groups[std::size_t(group)].first;
    while (count < width && r >= first) {
      result[std::size_t(r--)] = u'0';
      ++count;
    }
  };
  int i = int(typed.size()) - 1;
  while (i >= first) {
    const char16_t c = typed[std::size_t(i)];
    if (c >= u'0' && c <= u'9') {
      if (r >= first) result[std::size_t(r--)] = c;
      ++count;
      --i;
      continue;
    }
    pad();
    --group;
    count = 0;
    // The run of separators that ends here is copied as typed.
    while (i >= first && r >= first) {
      const char16_t s = typed[std::size_t(i)];
      if (s >= u'0' && s <= u'9') break;
      result[std::size_t(r--)] = s;
      --i;
    }
    if (r < first) break;
  }
  // The loop pads only on meeting a separator, so the leftmost typed group is padded here.
  pad();
  return result;
}
