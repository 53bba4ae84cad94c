// The reader of skin files (".gix", called GUIX in the program's messages). A skin file
// lists the windows and controls of one panel or dialog, nested in braces, each with
// properties in parentheses: position, caption, colours, font, the pictures of its states,
// the action it runs and the state it follows. The parser builds nothing: it reports
// each element and property through one virtual callback, in file order, and its
// subclasses decide what they become (EditorGuixParser builds the editor controls the
// skinned dialogs are made from). The base callbacks write trace lines to the debugger
// channel.
//
// The file is UTF-16 little-endian text with its byte-order mark, or text in the ANSI
// code page (Windows-1252), widened a character at a time. Outside properties only
// "<" (a tag), "{" and "}" (a body), "(" (a property) and "/*" (a comment) mean
// anything. Names, strings and list items hold at most 255 characters (longer ones
// are cut, and the cut is logged); bodies nest 10 deep. A file that ends inside a
// comment, a quoted string or an open body is an error. No Qt here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class BufferedFileReader;

/// The element types of the tags.
enum GuixElementType : int {
  kGuixNone = 0,  // "PROJECT" (the file header) and unknown tags: no element
  kGuixWindow = 1,
  kGuixButton = 2,
  kGuixText = 3,
  kGuixEdit = 4,
  kGuixList = 5,
  kGuixCombo = 6,
  kGuixRadio = 7,
  kGuixCheckBox = 8,
  kGuixChildWindow = 9,
};

class GuixParser {
 public:
  static constexpr int kMaxDepth = 10;
  static constexpr int kItemLength = 255;
  static constexpr int kMaxListItems = 50;
  static constexpr int kReadAhead = 1000;
  static constexpr int kFaceLength = 127;
  /// The one version of the format this program reads.
  static constexpr float kSupportedVersion = 1.1f;

  GuixParser();
  virtual ~GuixParser();
  GuixParser(const GuixParser&) = delete;
  GuixParser& operator=(const GuixParser&) = delete;

  /// Reads the whole file (a program path) and calls the callbacks. True when the end
  /// of the file was reached cleanly; false (logged) when the file cannot be opened, a
  /// property fails (one outside an element, an unsupported version) or the file ends
  /// inside a comment, a string or a body. One parser reads one file.
  bool ParseFile(const char16_t* path);
  /// The type of the element open at the current depth (0 outside every element).
  int GetCurrentType() const { return m_depth > 0 ? m_stack[m_depth] : 0; }
  int GetDepth() const { return m_depth; }
  float GetVersion() const { return m_version; }
  /// The file being read (empty outside ParseFile).
  const std::u16string& Path() const { return m_path; }

  // The callbacks, in file order. Strings stay valid only during the call.
  virtual void SetVersion(float version);
  virtual void BeginElement(int type);
  /// The element just closed was at depth GetDepth() + 1 (ClosedDepth()).
  virtual void EndElement();
  virtual void DesignSize(int width, int height);
  virtual void Caption(const char16_t* text);
  /// Left, top, width and height in percent of the parent's client area.
  virtual void Pos(double left, double top, double width, double height);
  virtual void Id(int id);
  /// Colours: 0xFFRRGGBB.
  virtual void TextColour(uint32_t colour);
  virtual void BackColour(uint32_t colour);
  virtual void BackgroundImage(const char16_t* name);
  virtual void TransparentColour(uint32_t colour);
  virtual void Transparency(bool on);
  virtual void Font(const char16_t* face, double widthFactor, double heightFactor, int weight);
  virtual void Border(int border);
  virtual void HorzAlign(int alignment);
  virtual void SpecialStyle(int style);
  virtual void OnUpImage(const char16_t* name);
  virtual void OnDownImage(const char16_t* name);
  virtual void OffUpImage(const char16_t* name);
  virtual void OffDownImage(const char16_t* name);
  virtual void DisabledImage(const char16_t* name);
  virtual void Action(const char16_t* name, int first, int second);
  virtual void StateVar(const char16_t* name);
  virtual void Visible(bool visible);
  virtual void Type(const char16_t* name);
  virtual void FixedPos(bool left, bool top, bool right, bool bottom);
  virtual void SelectColour(uint32_t colour);
  virtual void EdgeColour(uint32_t colour);
  /// The picture names of these three are the callee's own copies.
  virtual void MinMenuButtonPictures(std::u16string up, std::u16string down);
  virtual void ExitMenuButtonPictures(std::u16string up, std::u16string down);
  virtual void MenuBackNoFocus(std::u16string name);

 protected:
  /// The depth of the element EndElement reports.
  int ClosedDepth() const { return m_closedDepth; }
  /// Tells the user that the file's version cannot be read (logged and shown as a
  /// warning naming the file). The program goes on; only this file is refused.
  virtual void ReportUnsupportedVersion(const std::u16string& text);

 private:
  enum class Stop { kClose, kLineEnd, kEnd };

  bool ReadChar(char16_t& c);
  void PushBack(char16_t c);
  bool SkipComment();
  void ReadTag();
  bool ProcessProperty();
  /// Reads up to `close` or a line end into `out`; the stop it met.
  Stop ReadName(char16_t close, std::u16string& out);
  /// A quoted string; false only when the file ends inside the quotes.
  bool ReadString(std::u16string& out);
  /// A list into the reals or the ints: the count of items kept (at most 50).
  int ReadRealList();
  int ReadIntList();
  int ReadList(bool reals);
  uint32_t ReadColour();
  void Cut(const std::u16string& what);
  void Trace(const char16_t* format, ...);

  std::unique_ptr<BufferedFileReader> m_reader;
  std::unique_ptr<uint8_t[]> m_readAhead;
  std::array<int, kMaxDepth + 1> m_stack{};
  int m_depth = 0;
  int m_closedDepth = 0;
  int m_currentType = 0;
  float m_version = 0.f;
  std::array<float, kMaxListItems> m_reals{};
  std::array<int, kMaxListItems> m_ints{};
  char16_t m_pushed = 0;
  bool m_hasPushed = false;
  bool m_lineEnded = false;  // the property's name ended with its line
  std::u16string m_path;
};
