/*
 * Reads a skin file one UTF-16 character at a time and turns it into virtual calls. ParseFile runs
 * the main loop: a tag sets m_currentType, an opening brace puts that type on m_stack, and a
 * parenthesis hands over to ProcessProperty, which reads a name and then its strings and lists
 * through ReadString and ReadList. Lists land in the shared m_reals and m_ints, so a value must be
 * used before the next list is read. Readers that stop early give one character back through
 * PushBack, and m_lineEnded keeps them from running into the next line.
 */
#include "gui/draw/GuixParser.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <string_view>

#include "base/BufferedFileReader.h"
#include "base/Log.h"
#include "platform/DebugOutput.h"
#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "runtime/VUI.h"

namespace {

bool GuixIsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

/// The item as a decimal real, read as far as it is a number (0 when it is none).
double GuixItemToReal(std::u16string_view item) {
  // from_chars skips no blanks and takes no plus sign, so both are dealt with here first. "
  // +12.5cm" gives 12.5: the blank and the sign go, and reading stops at the c.
  size_t i = 0;
  while (i < item.size() && (item[i] == u' ' || item[i] == u'\t')) ++i;
  std::string ascii;
  for (; i < item.size() && item[i] < 0x80 && ascii.size() < 400; ++i) ascii.push_back(static_cast<char>(item[i]));
  const char* first = ascii.c_str();
  const char* last = first + ascii.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (end == first) return 0.0;
  if (error == std::errc::result_out_of_range) value = HUGE_VAL;  // as the C library answers
  return negative ? -value : value;
}

/// The item as a decimal integer, read as far as it is one, held within the int range.
int GuixItemToInt(std::u16string_view item) {
  size_t i = 0;
  while (i < item.size() && (item[i] == u' ' || item[i] == u'\t')) ++i;
  bool negative = false;
  if (i < item.size() && (item[i] == u'+' || item[i] == u'-')) negative = item[i++] == u'-';
  long long value = 0;
  for (; i < item.size() && item[i] >= u'0' && item[i] <= u'9'; ++i) {
    value = value * 10 + (item[i] - u'0');
    // Held at INT_MAX + 1, not INT_MAX, so that -2147483648 still comes out exactly, while
    // 2147483648 is clamped to 2147483647. It also keeps a long run of digits from overflowing
    // value.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

/// A real kept as the list keeps it, in single precision (the range held, so the
/// conversion stays defined).
float GuixToSingle(double v) {
  // A finite double beyond the float range has no defined conversion: 1e39 is held at FLT_MAX.
  // Infinity and NaN convert as they are.
  if (std::isnan(v) || std::isinf(v)) return static_cast<float>(v);
  return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

/// A real truncated toward zero into the int range (not a number: 0).
int GuixTruncate(double v) {
  // Checked first because converting a NaN or an out-of-range double to int is undefined. 3.9
  // gives 3 and -3.9 gives -3.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

struct GuixTagName {
  std::u16string_view name;
  int type;
};
// ReadTag compares the whole text between the angle brackets with these names, case and blanks
// included, so "button" or "BUTTON " counts as unknown. PROJECT is known but opens no element: its
// braces take a level and raise no callback.
constexpr GuixTagName kGuixTags[] = {
    {u"WINDOW", kGuixWindow},     {u"BUTTON", kGuixButton},
    {u"TEXT", kGuixText},         {u"PROJECT", kGuixNone},
    {u"EDIT", kGuixEdit},         {u"LIST", kGuixList},
    {u"COMBO", kGuixCombo},       {u"RADIO", kGuixRadio},
    {u"CHECKBOX", kGuixCheckBox}, {u"CHILD_WINDOW", kGuixChildWindow},
};

}  // namespace

// Defined here, with the destructor, because the header only forward-declares BufferedFileReader
// and unique_ptr needs the whole type to delete it.
GuixParser::GuixParser()
    : m_reader(std::make_unique<BufferedFileReader>()), m_readAhead(std::make_unique<uint8_t[]>(kReadAhead)) {}

GuixParser::~GuixParser() {
  // Members go in reverse order, m_readAhead before m_reader, so the reader is closed while the
  // buffer it was given still exists.
  if (m_reader) m_reader->Close();
}

// A character given back comes before the file's next one. There is one slot only: a second
// PushBack before a read would overwrite the first.
bool GuixParser::ReadChar(char16_t& c) {
  if (m_hasPushed) {
    m_hasPushed = false;
    c = m_pushed;
    return true;
  }
  return m_reader->ReadString(&c, 1) == 1;
}

void GuixParser::PushBack(char16_t c) {
  m_pushed = c;
  m_hasPushed = true;
}

void GuixParser::Cut(const std::u16string& what) {
  LogMessageW(u"GuixParser - an item longer than %d characters was cut to \"%s\" in %s", kItemLength, what.c_str(),
              m_path.c_str());
}

bool GuixParser::ParseFile(const char16_t* path) {
  m_path = path != nullptr ? path : u"";
  // Only a regular file is read: a device or a pipe would never end.
  std::error_code error;
  const bool regular = path != nullptr && std::filesystem::is_regular_file(plat::ToNativePath(m_path), error);
  if (!regular || !m_reader->Open(m_path.c_str(), m_readAhead.get(), kReadAhead, true)) {
    LogMessageW(u"Could not open file %s for reading", m_path.c_str());
    return false;
  }
  m_depth = 0;
  m_stack.fill(0);
  m_currentType = 0;
  m_hasPushed = false;
  bool ok = true;
  char16_t c = 0;
  while (ok && ReadChar(c)) {
    switch (c) {
      case u'/': {
        char16_t next = 0;
        if (ReadChar(next) && next == u'*' && !SkipComment()) {
          LogMessageW(u"GuixParser::ParseFile - The file %s ends inside a comment", m_path.c_str());
          ok = false;
        }
        break;
      }
      case u'<':
        ReadTag();
        break;
      case u'{':
        // Called before the level is raised, so a callback sees the parent's depth. For a window
        // inside PROJECT's braces BeginElement runs at depth 1, its properties at 2, and
        // EndElement at 1 again.
        if (m_currentType != kGuixNone) BeginElement(m_currentType);
        if (m_depth < kMaxDepth) {
          ++m_depth;
          m_stack[m_depth] = m_currentType;
        } else {
          UserWarning(u"GUIX parser is out of stack scope");
        }
        break;
      case u'}': {
        // The depth is lowered before EndElement, and m_closedDepth is set first because
        // ClosedDepth() is read inside that call. A brace that closes nothing has left = 0: the
        // stack is not looked at and the depth goes from -1 back to 0.
        const int left = m_depth;
        m_closedDepth = left;
        m_depth = left - 1;
        if (left >= 1 && m_stack[left] != kGuixNone) EndElement();
        if (m_depth < 1) m_depth = 0;
        break;
      }
      case u'(':
        if (!ProcessProperty()) {
          LogMessageW(u"GuixParser::ParseFile - Failed to parse property for file %s", m_path.c_str());
          ok = false;
        }
        break;
      default:
        break;
    }
  }
  if (ok && m_depth > 0) {
    LogMessageW(u"GuixParser::ParseFile - The file %s ends inside an element", m_path.c_str());
    ok = false;
  }
  m_reader->Close();
  return ok;
}

bool GuixParser::SkipComment() {
  char16_t c = 0;
  while (ReadChar(c)) {
    if (c != u'*') continue;
    if (!ReadChar(c)) return false;
    if (c == u'/') return true;
  }
  return false;
}

// The character that stops the name is consumed, the line end too. An overlong name is still read
// to its stop, so the rest of it is not taken for arguments.
GuixParser::Stop GuixParser::ReadName(char16_t close, std::u16string& out) {
  out.clear();
  bool cut = false;
  char16_t c = 0;
  for (;;) {
    if (!ReadChar(c)) {
      if (cut) Cut(out);
      return Stop::kEnd;
    }
    if (c == close || GuixIsLineEnd(c)) break;
    if (out.size() < static_cast<size_t>(kItemLength))
      out.push_back(c);
    else
      cut = true;
  }
  if (cut) Cut(out);
  return c == close ? Stop::kClose : Stop::kLineEnd;
}

void GuixParser::ReadTag() {
  std::u16string name;
  ReadName(u'>', name);
  for (const GuixTagName& tag : kGuixTags) {
    if (name == tag.name) {
      m_currentType = tag.type;
      return;
    }
  }
  LogMessageW(u"Parse ERROR : Unknown token %s", name.c_str());
  m_currentType = kGuixNone;
}

// A missing string is not an error: the result is empty and the stopping character goes back for
// the next reader. With (ACTION) [1,2] the "[" is given back here, ReadIntList finds it, and the
// callback gets an empty name with 1 and 2.
bool GuixParser::ReadString(std::u16string& out) {
  out.clear();
  if (m_lineEnded) return true;
  char16_t c = 0;
  for (;;) {
    if (!ReadChar(c)) return true;  // no string before the end: empty
    if (GuixIsLineEnd(c) || c == u'[') {
      PushBack(c);
      return true;
    }
    if (c == u'"') break;
  }
  bool cut = false;
  // Inside the quotes only another quote ends the string; line ends are kept as part of it.
  for (;;) {
    if (!ReadChar(c)) {
      LogMessageW(u"GuixParser::ParseFile - The file %s ends inside a string", m_path.c_str());
      return false;
    }
    if (c == u'"') break;
    if (out.size() < static_cast<size_t>(kItemLength))
      out.push_back(c);
    else
      cut = true;
  }
  if (cut) Cut(out);
  return true;
}

// Returns how many items were stored from index 0. Entries past that count keep values from
// earlier lists, so callers must check the count before they index.
int GuixParser::ReadList(bool reals) {
  if (m_lineEnded) return 0;
  char16_t c = 0;
  for (;;) {
    if (!ReadChar(c)) return 0;
    if (GuixIsLineEnd(c)) {
      PushBack(c);
      return 0;
    }
    if (c == u'[') break;
  }
  int count = 0;
  bool dropped = false;
  std::u16string item;
  bool cut = false;
  const auto keep = [&](bool followedByComma) {
    // An empty item counts only when a comma follows it: "[1,,3]" gives 1, 0, 3, while "[1,2,]"
    // gives two items and "[]" none.
    const bool blank = item.find_first_not_of(u" \t") == std::u16string::npos;
    if (!blank || followedByComma) {
      if (count < kMaxListItems) {
        if (reals)
          m_reals[static_cast<size_t>(count)] = GuixToSingle(GuixItemToReal(item));
        else
          m_ints[static_cast<size_t>(count)] = GuixItemToInt(item);
        ++count;
      } else {
        dropped = true;
      }
    }
    if (cut) Cut(item);
    item.clear();
    cut = false;
  };
  for (;;) {
    if (!ReadChar(c)) {
      keep(false);
      break;
    }
    if (c == u']') {
      keep(false);
      break;
    }
    // A list without its "]" ends with the line and keeps what it has, the last item included.
    if (GuixIsLineEnd(c)) {
      PushBack(c);
      keep(false);
      break;
    }
    if (c == u',') {
      keep(true);
      continue;
    }
    if (item.size() < static_cast<size_t>(kItemLength))
      item.push_back(c);
    else
      cut = true;
  }
  if (dropped) LogMessageW(u"GuixParser - a list of more than %d items was cut in %s", kMaxListItems, m_path.c_str());
  return count;
}

int GuixParser::ReadRealList() { return ReadList(true); }
int GuixParser::ReadIntList() { return ReadList(false); }

uint32_t GuixParser::ReadColour() {
  // Anything but three items gives 0, which differs from black, 0xFF000000. Each channel is
  // truncated and keeps its low eight bits: [255,128,0] gives 0xFFFF8000, and 256 would wrap to 0.
  if (ReadRealList() != 3) return 0;
  const auto channel = [this](int i) {
    return static_cast<uint32_t>(GuixTruncate(m_reals[static_cast<size_t>(i)])) & 0xFFu;
  };
  return 0xFF000000u | (channel(0) << 16) | (channel(1) << 8) | channel(2);
}

// False ends the whole parse, so it is kept for an unfinished string, a refused version and a
// property outside an element. A list with too few items does not fail the file.
bool GuixParser::ProcessProperty() {
  std::u16string name;
  const Stop stop = ReadName(u')', name);
  // ReadName has consumed the line end, so ReadString and ReadList must not look for arguments:
  // they would take them from the next line.
  m_lineEnded = stop != Stop::kClose;
  if (name != u"VERSION" && GetCurrentType() == kGuixNone) {
    LogMessageW(u"Skipping property (%s) because of unkown control type", name.c_str());
    return false;
  }
  std::u16string text, second;
  if (name == u"VERSION") {
    if (ReadRealList() == 0) return true;
    const float version = m_reals[0];
    SetVersion(version);
    // A file's "1.1" is narrowed to float as the constant is, so the exact comparison holds.
    if (version == kSupportedVersion) return true;
    const double have = version, want = kSupportedVersion;
    if (version > kSupportedVersion) {
      ReportUnsupportedVersion(
          plat::FormatWString(u"Unsupported GUIX file version %g, support only up to version %g", have, want));
    } else {
      const std::u16string message =
          plat::FormatWString(u"Unsupported GUIX file version %g, Minimum support is for version %g", have, want);
      LogMessageW(u"%s", message.c_str());
      ReportUnsupportedVersion(message);
    }
    return false;
  }
  if (name == u"POS") {
    if (ReadRealList() == 4) Pos(m_reals[0], m_reals[1], m_reals[2], m_reals[3]);
  } else if (name == u"CAPTION") {
    if (!ReadString(text)) return false;
    Caption(text.c_str());
  } else if (name == u"ID") {
    if (ReadRealList() > 0) Id(GuixTruncate(m_reals[0]));
  } else if (name == u"BACKGROUND IMG") {
    if (!ReadString(text)) return false;
    BackgroundImage(text.c_str());
  } else if (name == u"TRANSPARENT COL") {
    // The colour callbacks are made even when the list is bad, with 0 as the colour.
    TransparentColour(ReadColour());
  } else if (name == u"TRANSPARENCY") {
    if (ReadIntList() > 0) Transparency(m_ints[0] != 0);
  } else if (name == u"TEXT COL") {
    TextColour(ReadColour());
  } else if (name == u"BACK COL") {
    BackColour(ReadColour());
  } else if (name == u"ON UP IMG" || name == u"ON DOWN IMG" || name == u"OFF UP IMG" || name == u"OFF DOWN IMG" ||
             name == u"DISABLED IMG") {
    if (!ReadString(text)) return false;
    if (name == u"ON UP IMG") OnUpImage(text.c_str());
    if (name == u"ON DOWN IMG") OnDownImage(text.c_str());
    if (name == u"OFF UP IMG") OffUpImage(text.c_str());
    if (name == u"OFF DOWN IMG") OffDownImage(text.c_str());
    if (name == u"DISABLED IMG") DisabledImage(text.c_str());
  } else if (name == u"ACTION") {
    if (!ReadString(text)) return false;
    if (ReadIntList() >= 2) Action(text.c_str(), m_ints[0], m_ints[1]);
  } else if (name == u"STATE VAR") {
    if (!ReadString(text)) return false;
    StateVar(text.c_str());
  } else if (name == u"FONT") {
    if (!ReadString(text)) return false;
    if (text.size() > static_cast<size_t>(kFaceLength)) text.resize(kFaceLength);
    const int n = ReadRealList();
    // The weight is optional: "Arial" [0.5,2] calls Font with 0.5, 2 and 400. With fewer than two
    // numbers there is no call.
    if (n >= 2) Font(text.c_str(), m_reals[0], m_reals[1], n >= 3 ? GuixTruncate(m_reals[2]) : 400);
  } else if (name == u"BORDER") {
    if (ReadRealList() > 0) Border(GuixTruncate(m_reals[0]));
  } else if (name == u"HORZ ALIGN") {
    if (ReadRealList() > 0) HorzAlign(GuixTruncate(m_reals[0]));
  } else if (name == u"SPECIAL STYLE") {
    const int n = ReadRealList();
    for (int i = 0; i < n; ++i) SpecialStyle(GuixTruncate(m_reals[static_cast<size_t>(i)]));
  } else if (name == u"DESIGN_SIZE") {
    if (ReadRealList() == 2) DesignSize(GuixTruncate(m_reals[0]), GuixTruncate(m_reals[1]));
  } else if (name == u"VISIBLE") {
    if (ReadIntList() > 0) Visible(m_ints[0] != 0);
  } else if (name == u"TYPE") {
    if (!ReadString(text)) return false;
    Type(text.c_str());
  } else if (name == u"FIXED_POS") {
    if (ReadIntList() == 4)
      FixedPos(m_ints[0] != 0, m_ints[1] != 0, m_ints[2] != 0, m_ints[3] != 0);
    else
      LogMessage("GuixParser::ProcessProperty - A FIXED_POS token did not contain for parameters");
  } else if (name == u"SELECT COL") {
    SelectColour(ReadColour());
  } else if (name == u"EDGE COL") {
    EdgeColour(ReadColour());
  } else if (name == u"MIN MENU BUTTON PICTURES" || name == u"EXIT MENU BUTTON PICTURES") {
    // With only one string on the line, the second read meets the line end again and the second
    // name is empty.
    if (!ReadString(text) || !ReadString(second)) return false;
    if (name == u"MIN MENU BUTTON PICTURES")
      MinMenuButtonPictures(text, second);
    else
      ExitMenuButtonPictures(text, second);
  } else if (name == u"MENU BACK NO FOCUS") {
    if (!ReadString(text)) return false;
    MenuBackNoFocus(text);
  } else {
    LogMessageW(u"Unknown property : %s", name.c_str());
    // Its arguments go with it: a quoted "<" or "{" in them opens nothing.
    char16_t c = 0;
    while (!m_lineEnded && ReadChar(c)) {
      if (GuixIsLineEnd(c)) {
        PushBack(c);
        break;
      }
    }
  }
  return true;
}

void GuixParser::ReportUnsupportedVersion(const std::u16string& text) {
  UserWarning(u"%s (%s)", text.c_str(), m_path.c_str());
}

void GuixParser::Trace(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string line = plat::FormatWStringV(format, args);
  va_end(args);
  // The 511 limit holds for the message alone; the tabs, one per level, and the line end are added
  // after it.
  if (line.size() > 511) line.resize(511);
  line.insert(0, static_cast<size_t>(m_depth), u'\t');
  line += u"\r\n";
  plat::DebugOutputW(line.c_str());
}

// The base callbacks: trace lines only.
void GuixParser::SetVersion(float version) { m_version = version; }
void GuixParser::BeginElement(int type) {
  if (type == kGuixWindow) Trace(u"New Window");
  if (type == kGuixButton) Trace(u"New Button");
  if (type == kGuixText) Trace(u"New Text");
}
void GuixParser::EndElement() { Trace(u"Closing Window"); }
void GuixParser::DesignSize(int, int) {}
void GuixParser::Caption(const char16_t* text) { Trace(u"Text : %s", text); }
void GuixParser::Pos(double left, double top, double width, double height) {
  Trace(u"Window Pos : %d %d %d %d", GuixTruncate(left), GuixTruncate(top), GuixTruncate(width), GuixTruncate(height));
}
void GuixParser::Id(int id) { Trace(u"Window ID : %u", static_cast<unsigned>(id)); }
void GuixParser::TextColour(uint32_t colour) { Trace(u"Text Colour : 0x%x", colour); }
void GuixParser::BackColour(uint32_t colour) { Trace(u"Back Colour : 0x%x", colour); }
void GuixParser::BackgroundImage(const char16_t* name) { Trace(u"Background piccy : %s", name); }
void GuixParser::TransparentColour(uint32_t colour) { Trace(u"Transparent colour : %u", colour); }
void GuixParser::Transparency(bool on) { Trace(u"Image has transparency : %u", on ? 1u : 0u); }
void GuixParser::Font(const char16_t*, double, double, int) {}
void GuixParser::Border(int) {}
void GuixParser::HorzAlign(int) {}
void GuixParser::SpecialStyle(int) {}
void GuixParser::OnUpImage(const char16_t* name) { Trace(u"OnUp Button : %s", name); }
void GuixParser::OnDownImage(const char16_t* name) { Trace(u"OnDown Button : %s", name); }
void GuixParser::OffUpImage(const char16_t* name) { Trace(u"OffUp Button : %s", name); }
void GuixParser::OffDownImage(const char16_t* name) { Trace(u"OffDown Button : %s", name); }
void GuixParser::DisabledImage(const char16_t* name) { Trace(u"Disabled Button : %s", name); }
void GuixParser::Action(const char16_t*, int, int) {}
void GuixParser::StateVar(const char16_t*) {}
void GuixParser::Visible(bool) {}
void GuixParser::Type(const char16_t*) {}
void GuixParser::FixedPos(bool, bool, bool, bool) {}
void GuixParser::SelectColour(uint32_t) {}
void GuixParser::EdgeColour(uint32_t) {}
void GuixParser::MinMenuButtonPictures(std::u16string, std::u16string) {}
void GuixParser::ExitMenuButtonPictures(std::u16string, std::u16string) {}
void GuixParser::MenuBackNoFocus(std::u16string) {}
