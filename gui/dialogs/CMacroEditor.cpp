/*
 * Turns a macro file into coloured text and back, with CheckLine as the one judge of a line's
 * form. CheckAndColourLine applies its verdict to the document and is run on every line at opening
 * and on OK, and on the caret's line whenever the caret moves. OnOK goes further: it parses each
 * good line into m_macro and saves only when no line is refused. Recolouring and respelling can
 * move the caret, so m_inCaretHandler is held during such edits to stop OnCaretMoved from calling
 * itself.
 */
#include "gui/dialogs/CMacroEditor.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "actions/ActionMacros.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"

namespace {

using EditorIds = CMacroEditor;

// The Frame and ListBox entries mark only the place and id of the text box and the action list;
// MakeEditorControls supplies a plain text edit and a combo box for them.
constexpr ControlTemplate kMacroEditorControls[] = {
    {ControlKind::Frame, EditorIds::kTextId, "", 7, 7, 330, 190},
    {ControlKind::ListBox, EditorIds::kActionsId, "", 7, 204, 150, 14},
    {ControlKind::PushButton, EditorIds::kInsertId, "Insert Action", 162, 203, 60, 14},
    {ControlKind::Label, EditorIds::kNameId, "Macro Name", 7, 222, 150, 10},
    {ControlKind::Label, EditorIds::kDescriptionId, "Description", 7, 234, 330, 10},
    {ControlKind::Label, -1, "Parameter 1", 7, 248, 50, 10},
    {ControlKind::Label, EditorIds::kHelp1Id, "None", 60, 248, 277, 10},
    {ControlKind::Label, -1, "Parameter 2", 7, 260, 50, 10},
    {ControlKind::Label, EditorIds::kHelp2Id, "None", 60, 260, 277, 10},
    {ControlKind::Label, -1, "-", 7, 274, 8, 10},
    {ControlKind::Label, EditorIds::kFileId, "None", 17, 274, 200, 10},
    {ControlKind::DefPushButton, 1, "OK", 233, 271, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 287, 271, 50, 14},
};

QWidget* MakeEditorControls(const ControlTemplate& c, QWidget* parent) {
  if (c.id == EditorIds::kTextId) {
    auto* text = new QPlainTextEdit(parent);
    // Without wrapping, each text block shows as one row, which matches one action a line. Tab
    // types a character here, and IsBlank accepts it between words.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setTabChangesFocus(false);
    return text;
  }
  if (c.id == EditorIds::kActionsId) return new QComboBox(parent);
  return nullptr;
}

const QColor kActionColour(0, 0, 128), kWrongColour(255, 0, 0), kCommentColour(0, 125, 0);

/// The largest macro file the editor reads (far more than any macro holds).
constexpr std::streamoff kLongestMacroFile = 4 << 20;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

/// The text of a macro file: UTF-16 after its mark, UTF-8 (with or without its mark),
/// else Windows-1252.
bool ReadMacroText(const std::u16string& path, QString& text) {
  std::ifstream in(plat::ToNativePath(path), std::ios::binary);
  if (!in) return false;
  // Seeking to the end gives the size before anything is allocated; a failed tellg gives -1 and is
  // caught by the same test as a file that is too long.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kLongestMacroFile) {
    LogMessageW(u"CMacroEditor: %s is too large for a macro", path.c_str());
    return false;
  }
  in.seekg(0);
  std::string bytes(std::size_t(size), '\0');
  // An empty file skips the read and succeeds with empty text.
  if (size > 0 && !in.read(bytes.data(), size)) return false;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    // Two bytes make one character, low byte first: FF FE 41 00 gives one character, 0x0041, "A".
    // An odd last byte is dropped by the division.
    std::u16string wide((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
      wide[i] = char16_t(uint8_t(bytes[2 + 2 * i]) | (uint8_t(bytes[3 + 2 * i]) << 8));
    text = QString::fromStdU16String(wide);
    return true;
  }
  std::string_view body(bytes);
  if (body.size() >= 3 && uint8_t(body[0]) == 0xEF && uint8_t(body[1]) == 0xBB && uint8_t(body[2]) == 0xBF)
    body.remove_prefix(3);
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString decoded = utf8.decode(QByteArrayView(body.data(), qsizetype(body.size())));
  // Bytes that are not valid UTF-8, such as a lone E9 between ASCII letters, send the whole text
  // through the Windows-1252 conversion instead.
  text = utf8.hasError() ? QString::fromStdU16String(plat::Cp1252ToUtf16(body)) : decoded;
  return true;
}

}  // namespace

const DialogTemplate kMacroEditorTemplate{"IDD_MACRO_EDITOR", "Macro Editor", 344, 290, "Tahoma", 8,
                                          kMacroEditorControls};

namespace {
const DialogRegistration kMacroEditorRegistration(kMacroEditorTemplate, [] {
  auto editor = std::make_unique<CMacroEditor>();
  editor->SetFilePath(u"Sample.mcr");
  // Checked and coloured as the dialog opens: a line recapitalised, a line missing its
  // parameters, comments.
  editor->Text()->setPlainText(QStringLiteral("locate 00:00:00:00 -- back to the start\nPlayStop\nLocate\n-- a comment"));
  return std::unique_ptr<QDialog>(std::move(editor));
});
}  // namespace

CMacroEditor::CMacroEditor(QWidget* parent) : CCoolDialog(kMacroEditorTemplate, parent, MakeEditorControls) {
  m_sizeKey = QStringLiteral("Macro Editor");
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(static_cast<QPushButton*>(Control(kInsertId)), &QAbstractButton::clicked, this,
          [this] { Text()->insertPlainText(Actions()->currentText()); });
  // The item data carries the action id because hidden actions are left out of the list, so list
  // positions and ids can differ. Index -1 means that nothing is selected, as after clear().
  connect(Actions(), &QComboBox::currentIndexChanged, this,
          [this](int index) { ShowActionTexts(index < 0 ? -1 : Actions()->itemData(index).toInt()); });
  connect(Text(), &QPlainTextEdit::cursorPositionChanged, this, [this] { OnCaretMoved(); });
}

CMacroEditor::~CMacroEditor() = default;

QPlainTextEdit* CMacroEditor::Text() const { return static_cast<QPlainTextEdit*>(Control(kTextId)); }
QComboBox* CMacroEditor::Actions() const { return static_cast<QComboBox*>(Control(kActionsId)); }
// An id with no control, or with one that is not a label, gives an empty string.
QString CMacroEditor::LabelText(int id) const {
  const auto* label = qobject_cast<const QLabel*>(Control(id));
  return label != nullptr ? label->text() : QString();
}

// Nothing is read here; OnInitDialog loads the file. Only the name taken from the path matters for
// saving, since SaveFileAsText builds its own path in the macros folder.
void CMacroEditor::SetFilePath(const std::u16string& path) {
  m_path = path;
  m_macroName = macrodetail::NameFromPath(path);
  m_macro.SetName(m_macroName.c_str());
  SetTextIfChanged(Control(kFileId), QtText(m_macroName));
}

// Splits the line into words, looks up the first as an action and measures the rest against its
// parameters. It uses no editor state, and all positions count from the start of the line. "Locate
// 0 1 -- go home" gives words at 0-6, 7-8 and 9-10 and a comment start of 11.
MacroLineCheck CMacroEditor::CheckLine(std::u16string_view line) {
  MacroLineCheck check;
  // The line without its line end; a comment starts at the first "--" outside quotes.
  while (!line.empty() && (line.back() == u'\r' || line.back() == u'\n')) line.remove_suffix(1);
  struct Word {
    int start, end;
  };
  std::vector<Word> words;
  // Starting at the line's length makes the comment range empty when no "--" is found.
  int comment = int(line.size());
  for (int i = 0; i < int(line.size());) {
    if (IsBlank(line[std::size_t(i)])) {
      ++i;
      continue;
    }
    if (line.substr(std::size_t(i), 2) == u"--") {
      comment = i;
      break;
    }
    const int start = i;
    if (line[std::size_t(i)] == u'"') {
      // A quoted word runs to its closing quote ("" stands for one quote).
      int j = i + 1;
      bool closed = false;
      while (j < int(line.size())) {
        if (line[std::size_t(j)] == u'"') {
          // In "a""b", quotes included, the pair at 2 and 3 is stepped over and the quote at 5
          // closes, so the word runs from 0 to 6. Its quotes stay part of the word.
          if (j + 1 < int(line.size()) && line[std::size_t(j + 1)] == u'"') {
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        ++j;
      }
      // Without a closing quote the word is scanned again as a plain one, so it ends at the next
      // blank or "--".
      if (closed) {
        words.push_back({start, j});
        i = j;
        continue;
      }
    }
    while (i < int(line.size()) && !IsBlank(line[std::size_t(i)]) && line.substr(std::size_t(i), 2) != u"--") ++i;
    // "--" also ends a word with no blank before it: "PlayStop--x" gives the word 0-8 and a
    // comment at 8.
    words.push_back({start, i});
  }
  check.commentStart = comment;
  if (words.empty()) return check;  // kNoWord
  const std::u16string first(line.substr(std::size_t(words[0].start), std::size_t(words[0].end - words[0].start)));
  check.nameStart = words[0].start;
  check.nameLength = words[0].end - words[0].start;
  const ActionTableEntry* row = FindActionByName(first.c_str());
  if (row == nullptr) {
    check.result = ActionMacro::kUnknownAction;
    return check;
  }
  check.actionId = row->id;
  check.tableName = row->name;
  check.acceptedEnd = words[0].end;
  const ActionSignatureInfo* signature = GetActionSignature(row->id);
  // An action without a signature takes no parameters, so any further word on its line is one too
  // many.
  const int parameters = signature != nullptr ? signature->paramCount : 0;
  const char16_t* help[3] = {row->param1Help, row->param2Help, row->param3Help};
  const int given = int(words.size()) - 1;
  // Only words that have a parameter to go to are accepted. With two parameters and three words,
  // acceptedEnd stays at the end of the second, and the third is coloured as wrong.
  for (int p = 0; p < std::min(given, parameters); ++p) {
    const Word& w = words[std::size_t(p + 1)];
    check.words.emplace_back(line.substr(std::size_t(w.start), std::size_t(w.end - w.start)));
    check.acceptedEnd = w.end;
  }
  if (given > parameters) {
    check.result = ActionMacro::kTooManyWords;
    return check;
  }
  // Looks at the parameters that got no word. One without help does not end the search, so a
  // documented one after it still makes the line incomplete. The limit of 3 keeps p inside help.
  for (int p = given; p < parameters && p < 3; ++p) {
    if (help[p] != nullptr) {
      check.result = MacroLineCheck::kNotEnoughWords;
      return check;
    }
  }
  check.result = row->id;
  return check;
}

int CMacroEditor::CheckAndColourLine(int index) {
  QTextDocument* document = Text()->document();
  const QTextBlock block = document->findBlockByNumber(index);
  if (!block.isValid()) return ActionMacro::kNoWord;
  QString text = block.text();
  MacroLineCheck check = CheckLine(text.toStdU16String());
  QTextCursor cursor(block);
  // Joins the previous undo step, so that colouring a line does not become an undo step of its
  // own.
  cursor.joinPreviousEditBlock();
  // The old value is kept because OnCaretMoved, OnInitDialog and OnOK already hold the flag when
  // they call; clearing it here would let their later caret changes trigger a check.
  const bool wasInside = m_inCaretHandler;
  m_inCaretHandler = true;
  // The equal length is required: the offsets in check were measured on the typed text and are
  // used again below for the colours.
  if (check.actionId >= 0 && QtText(check.tableName) != text.mid(check.nameStart, check.nameLength) &&
      int(check.tableName.size()) == check.nameLength) {
    // The table's spelling of the action (only the letters' case differs).
    QTextCursor name(block);
    name.setPosition(block.position() + check.nameStart);
    name.setPosition(block.position() + check.nameStart + check.nameLength, QTextCursor::KeepAnchor);
    name.insertText(QtText(check.tableName));
  }
  const auto colour = [&block](int from, int to, const QColor& c) {
    if (to <= from) return;
    QTextCursor range(block);
    range.setPosition(block.position() + from);
    range.setPosition(block.position() + to, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setForeground(c);
    range.setCharFormat(format);
  };
  // A block's length counts its line separator, which must not be coloured.
  const int length = block.length() - 1;
  // With an unknown action nothing is accepted, so everything up to the comment turns red. For an
  // action with two parameters, "Locate 0 1 9 -- x" is blue to 10, red to 13 and green from there.
  const int accepted = check.actionId >= 0 ? check.acceptedEnd : 0;
  colour(0, accepted, kActionColour);
  colour(accepted, check.commentStart, kWrongColour);
  colour(check.commentStart, length, kCommentColour);
  cursor.endEditBlock();
  m_inCaretHandler = wasInside;
  return check.result;
}

void CMacroEditor::ShowActionTexts(int id) {
  // The id is used directly as the row number in the action table, so the two must agree. An id
  // outside the table shows "None" and an empty description.
  const ActionTableEntry* row = id >= 0 && id < GetActionCount() ? &GetActionTable()[id] : nullptr;
  const auto text = [](const char16_t* t, const char* none) {
    return t != nullptr ? QString::fromUtf16(t) : QString::fromLatin1(none);
  };
  SetTextIfChanged(Control(kNameId), row != nullptr ? text(row->name, "None") : QStringLiteral("None"));
  SetTextIfChanged(Control(kDescriptionId), row != nullptr ? text(row->description, "") : QString());
  SetTextIfChanged(Control(kHelp1Id), row != nullptr ? text(row->param1Help, "None") : QStringLiteral("None"));
  SetTextIfChanged(Control(kHelp2Id), row != nullptr ? text(row->param2Help, "None") : QStringLiteral("None"));
}

void CMacroEditor::OnCaretMoved() {
  if (m_inCaretHandler) return;
  m_inCaretHandler = true;
  const QTextCursor caret = Text()->textCursor();
  const int line = caret.blockNumber();
  // Taken before the check, because replacing the action word can move the editor's own caret and
  // selection.
  const int anchor = caret.anchor(), position = caret.position();
  const int result = CheckAndColourLine(line);
  QTextCursor restored(Text()->document());
  // The last valid position is one less than characterCount, which includes the final separator.
  // Setting the anchor first and then moving with KeepAnchor restores a selection in its original
  // direction.
  restored.setPosition(std::min(anchor, Text()->document()->characterCount() - 1));
  restored.setPosition(std::min(position, Text()->document()->characterCount() - 1), QTextCursor::KeepAnchor);
  Text()->setTextCursor(restored);
  // Negative results are error codes, not ids, so a faulty or empty line clears the help texts.
  ShowActionTexts(result >= 0 ? result : -1);
  m_inCaretHandler = false;
}

bool CMacroEditor::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  QString text;
  // A missing file is simply a new macro. A file that exists but cannot be read is logged, and the
  // dialog still opens.
  if (!m_path.empty() && DFile::Exists(m_path.c_str()) && !ReadMacroText(m_path, text)) {
    LogMessageW(u"CMacroEditor: cannot read %s", m_path.c_str());
  }
  m_inCaretHandler = true;
  // Text placed in the editor beforehand, as the registered sample does, stays when the file gave
  // none.
  if (!text.isEmpty()) Text()->setPlainText(text);
  QComboBox* actions = Actions();
  actions->clear();
  const ActionTableEntry* table = GetActionTable();
  for (int i = 0; i < GetActionCount(); ++i) {
    if (table[i].hidden || table[i].name == nullptr) continue;
    actions->addItem(QString::fromUtf16(table[i].name), table[i].id);
  }
  if (actions->count() > 0) actions->setCurrentIndex(0);
  // The caret handler checks one line at a time, so the loaded text needs this full pass.
  for (int i = 0; i < Text()->document()->blockCount(); ++i) CheckAndColourLine(i);
  QTextCursor start(Text()->document());
  Text()->setTextCursor(start);
  m_inCaretHandler = false;
  SetTextIfChanged(Control(kFileId), QtText(m_macroName));
  return true;
}

void CMacroEditor::OnOK() {
  m_inCaretHandler = true;
  // Starts afresh on each OK, so actions gathered before an earlier refusal are not appended
  // twice.
  m_macro.Clear();
  m_macro.SetName(m_macroName.c_str());
  QTextDocument* document = Text()->document();
  for (int i = 0; i < document->blockCount(); ++i) {
    int result = CheckAndColourLine(i);
    if (result == ActionMacro::kNoWord) continue;
    Ptr<Action> action;
    if (result >= 0) {
      try {
        // The block's text is fetched again because the check may just have respelled the action.
        // An exception from the parser counts as an illegal action.
        result = ActionMacro::ParseMacroLine(document->findBlockByNumber(i).text().toStdU16String(), action);
      } catch (...) {
        result = ActionMacro::kUnknownAction;
      }
      if (result == ActionMacro::kNoWord) continue;
    }
    // A non-negative result with no action object is refused too, and falls to the default message
    // below.
    if (result >= 0 && action) {
      m_macro.Append(action);
      continue;
    }
    switch (result) {
      case ActionMacro::kTooManyWords: UserWarning(u"Too many parameters, line %d", i); break;
      case MacroLineCheck::kNotEnoughWords: UserWarning(u"Not enough parameters, line %d", i); break;
      default: UserWarning(u"Illegal Action, line %d", i); break;
    }
    const QTextBlock block = document->findBlockByNumber(i);
    // Selects the line without its separator. The flag is still set, so the selection does not
    // start another check; it must be cleared before this early return or caret moves would be
    // ignored from then on.
    QTextCursor select(block);
    select.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    Text()->setTextCursor(select);
    Text()->setFocus();
    m_inCaretHandler = false;
    return;
  }
  m_inCaretHandler = false;
  if (!SaveFileAsText()) {
    // The text stays, so the user can save it under another name or fix the folder.
    UserWarning(u"The macro could not be saved as %s; it is still in the editor", m_macroName.c_str());
    return;
  }
  CCoolDialog::OnOK();
}

bool CMacroEditor::SaveFileAsText() {
  if (!macrodetail::IsPlainMacroName(m_macroName)) {
    LogMessageW(u"CMacroEditor::SaveFileAsText - Illegal macro name '%s'", m_macroName.c_str());
    return false;
  }
  const std::u16string folder = GetMacrosFolder();
  if (!DFile::FolderExists(folder.c_str())) DFile::CreateFolderTree(folder.c_str());
  const std::u16string path = plat::FormatWString(u"%s\\%s.mcr", folder.c_str(), m_macroName.c_str());
  // The text goes to a temporary file first, so a write that fails halfway leaves an existing
  // macro as it was.
  const std::u16string temporary = plat::PartialFileFor(path, u".part");
  DFile file;
  if (!file.Open(temporary.c_str(), 2 | 0x80 | 0x100)) {
    LogMessageW(u"CMacroEditor::SaveFileAsText - Failed to open file %s", path.c_str());
    return false;
  }
  bool ok = true;
  QTextDocument* document = Text()->document();
  for (int i = 0; i < document->blockCount() && ok; ++i) {
    QString line = document->findBlockByNumber(i).text();
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    if (line.trimmed().isEmpty()) continue;  // a macro file ends at its first empty line
    ok = file.WriteLine(line.toStdU16String().c_str());
  }
  // The data is forced to disk before the file takes over the final name, and this needs the
  // handle, so it comes before Close.
  if (ok && ::fsync(file.GetHandle()) != 0) ok = false;
  file.Close();
  const std::string nativeTemporary = plat::ToNativePath(temporary);
  if (ok && !plat::ReplaceWithFile(nativeTemporary, plat::ToNativePath(path))) ok = false;
  // Whichever step failed, the temporary file is removed and the caller gets false.
  if (!ok) {
    std::remove(nativeTemporary.c_str());
    LogMessageW(u"CMacroEditor::SaveFileAsText - Failed to write file %s", path.c_str());
  }
  return ok;
}
