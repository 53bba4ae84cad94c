/*
 * Builds the video capture page, keeps it in step with the shared capture engine, and saves and
 * loads its presets. Configure lends the page's lists to the engine, which fills them; OnSetActive
 * then enables the controls by what the lists hold. A new choice is stored in g_videoSettings and
 * the open graph is closed; for the device, standard and size, OnSetActive runs again. LoadPreset
 * sends a preset's values through these same handlers. No graph is configured or closed while the
 * engine is running.
 */
#include "gui/dialogs/CSetupCapture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "base/Log.h"
#include "formats/foreign/VCAPT.h"
#include "gui/dialogs/CaptureListBox.h"
#include "platform/NativePath.h"
#include "runtime/ConfigSections.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"

namespace {

using CSetupCaptureIds = CSetupCapture;
// Each Frame only marks the place of a control that kCaptureSpecs describes under the same id, so
// the two tables must change together.
constexpr ControlTemplate kCaptureControls[] = {
    {ControlKind::Label, -1, "Device:", 10, 10, 60, 10},
    {ControlKind::Frame, CSetupCaptureIds::kDevice, "", 80, 8, 160, 13},
    {ControlKind::Label, -1, "Standard:", 10, 26, 60, 10},
    {ControlKind::Frame, CSetupCaptureIds::kStandard, "", 80, 24, 160, 13},
    {ControlKind::Label, -1, "Capture Size:", 10, 42, 60, 10},
    {ControlKind::Frame, CSetupCaptureIds::kSize, "", 80, 40, 160, 13},
    {ControlKind::Label, -1, "Record Format:", 10, 58, 60, 10},
    {ControlKind::Frame, CSetupCaptureIds::kRecordFormat, "", 80, 56, 160, 13},
    {ControlKind::Label, -1, "Capture Format:", 10, 74, 60, 10},
    {ControlKind::Frame, CSetupCaptureIds::kFormat, "", 80, 72, 160, 13},
    {ControlKind::Label, -1, "Input Source:", 10, 90, 60, 10},
    {ControlKind::Frame, CSetupCaptureIds::kInput, "", 80, 88, 160, 13},
    {ControlKind::Frame, CSetupCaptureIds::kRateSpin, "", 80, 104, 12, 13},
    {ControlKind::Label, CSetupCaptureIds::kRateText, "25 FPS", 96, 106, 60, 10},
    {ControlKind::Label, -1, "Frame Offset:", 10, 122, 60, 10},
    {ControlKind::Edit, CSetupCaptureIds::kFrameOffset, "", 80, 120, 40, 12},
    {ControlKind::PushButton, CSetupCaptureIds::kProperties, "Capture  Properties", 150, 120, 90, 14, kControlHidden},
    {ControlKind::GroupBox, -1, "Presets", 4, 140, 242, 34},
    {ControlKind::Frame, CSetupCaptureIds::kPresetName, "", 10, 154, 120, 13},
    {ControlKind::PushButton, CSetupCaptureIds::kSave, "Save", 136, 153, 50, 14},
    {ControlKind::PushButton, CSetupCaptureIds::kDelete, "Delete", 190, 153, 50, 14},
};
// The lists without items are filled at run time, by the engine or by FillPresets. The order of
// the record formats matters: the index itself is stored in the settings and in presets, and the
// size rules test for index 1, DV25.
constexpr PageControlSpec kCaptureSpecs[] = {
    {CSetupCaptureIds::kDevice, PageControlKind::DropList},
    {CSetupCaptureIds::kStandard, PageControlKind::DropList},
    {CSetupCaptureIds::kSize, PageControlKind::DropList},
    {CSetupCaptureIds::kRecordFormat, PageControlKind::DropList, "Uncompressed|DV25|M-JPEG|Lossless Compressed"},
    {CSetupCaptureIds::kFormat, PageControlKind::DropList},
    {CSetupCaptureIds::kInput, PageControlKind::DropList},
    {CSetupCaptureIds::kRateSpin, PageControlKind::UpDown, "", -1000, 1000},
    {CSetupCaptureIds::kPresetName, PageControlKind::EditableList},
};

// Declared ahead because OnSetActive calls it before its definition; the unnamed namespaces of one
// source file are the same namespace.
void CaptureAction(int action, int index);

// Ignores case and finds the word anywhere in the name, which must end in a zero. An empty name
// counts as no card.
bool IsCardDeviceName(const char16_t* name) {
  return QString::fromStdU16String(name).toLower().contains(QStringLiteral("decklink"));
}

/// The open project's frame rate (0 when its denominator is 0; none without a project).
std::optional<FrameRate> ProjectFrameRate() {
  EditEngine* edit = EditEngine::Get();
  const Ptr<VProjectInfo> info = edit != nullptr ? edit->GetProjectInfo() : Ptr<VProjectInfo>();
  if (!info) return std::nullopt;
  int32_t numerator = 0, denominator = 0;
  bool drop = false;
  info->GetFrameRate(numerator, denominator, drop);
  // ApplyCardRateRule takes this zero rate as it is: the page then shows 0 FPS, and Configure,
  // which needs a rate above 0, gives the engine 25.
  if (denominator == 0) return FrameRate(0, 1);
  return FrameRate(numerator, denominator, drop);
}

// An empty path comes back as an empty string, so callers test for that before they touch the
// disk.
std::string NativePresetPath(const std::u16string& name) {
  const std::u16string path = GetCapturePresetPath(name);
  return path.empty() ? std::string() : plat::ToNativePath(path);
}

}  // namespace

// A const object at namespace scope is private to its source file unless declared extern; the word
// lets other files name this template.
extern const DialogTemplate kSetupCaptureTemplate{"IDD_SETUP_CAPTURE", "Video Capture", 250, 178, "Tahoma", 8,
                                           kCaptureControls};

// Qt sends textEdited and activated only for the user's own actions, not for setEditText or
// setCurrentIndex. Code that changes the name or a list itself must therefore call the matching
// handler afterwards, as LoadPreset and OnSavePreset do.
CSetupCapture::CSetupCapture() : CSetupPage(kSetupCaptureTemplate, kCaptureSpecs) {
  QComboBox* name = List(kPresetName);
  connect(name->lineEdit(), &QLineEdit::textEdited, this, [this] { OnPresetNameEdited(); });
  connect(name, &QComboBox::textActivated, this, [this](const QString& text) {
    LogMessage("Preset selected: %s", text.toUtf8().constData());
    LoadPreset(text.toStdU16String());
    OnPresetNameEdited();
  });
  connect(static_cast<QAbstractButton*>(Control(kSave)), &QAbstractButton::clicked, this, [this] { OnSavePreset(); });
  connect(static_cast<QAbstractButton*>(Control(kDelete)), &QAbstractButton::clicked, this,
          [this] { OnDeletePreset(); });
  // The rate control's steps: the spin box sits at 0 and each step is read as a direction.
  auto* spin = static_cast<QSpinBox*>(Control(kRateSpin));
  // Only the sign of the value counts: at 25 FPS a step up arrives as 1 and stores 26/1. The
  // settings change at once; the engine gets the rate when Configure next runs.
  connect(spin, &QSpinBox::valueChanged, this, [this, spin](int value) {
    if (value == 0) return;
    m_rate = StepRate(m_rate, value > 0 ? 1 : -1);
    g_videoSettings.captureFrameRateNumerator = m_rate.GetNumerator();
    g_videoSettings.captureFrameRateDenominator = m_rate.GetDenominator();
    ShowRate();
    // Going back to 0 would raise valueChanged again, so the signal is held back here.
    const QSignalBlocker quiet(spin);
    spin->setValue(0);
  });
  connect(List(kRecordFormat), &QComboBox::activated, this, [this](int index) { OnRecordFormatChanged(index); });
  connect(List(kDevice), &QComboBox::activated, this, [this](int index) { OnDeviceChanged(index); });
  connect(List(kStandard), &QComboBox::activated, this, [this](int index) { OnStandardChanged(index); });
  connect(List(kSize), &QComboBox::activated, this, [this](int index) { OnSizeChanged(index); });
  connect(List(kFormat), &QComboBox::activated, this, [this](int index) { OnFormatChanged(index); });
  connect(List(kInput), &QComboBox::activated, this, [this](int index) { OnInputChanged(index); });
}

CSetupCapture::~CSetupCapture() {
  // The engine lets go of the page's lists; a graph the page opened closes with it.
  if (!m_listsAttached) return;
  VCAPT* engine = SetupCaptureEngine();
  if (engine == nullptr) return;
  // The lists go away with the page, so the engine has to drop them even while it runs; only the
  // closing of the graph depends on it being idle.
  engine->ClearControls();
  if (engine->IsOpen() && !engine->IsRunning()) engine->close();
}

// Fills the lists and applies the stored choices in one engine action. With no engine, or a
// running one, it does nothing and the lists keep what they held.
void CSetupCapture::Configure() {
  VCAPT* engine = SetupCaptureEngine();
  if (engine == nullptr || engine->IsRunning()) return;
  // Attached once for each page: OnSetActive comes here after many changes and must not wrap the
  // same lists again.
  if (!m_listsAttached) {
    engine->SetVideoControls(this, new CaptureListBox(List(kDevice)), new CaptureListBox(List(kStandard)),
                             new CaptureListBox(List(kFormat)), new CaptureListBox(List(kSize)),
                             new CaptureListBox(List(kInput)));
    m_listsAttached = true;
  }
  VideoSettings& v = g_videoSettings;
  engine->SetFrameRate(m_rate.AsDouble() > 0 ? m_rate.AsDouble() : 25.0);
  int parameters[5] = {v.captureDevice, v.captureDeviceSrc, v.captureDeviceFormat, v.captureDeviceSize,
                       v.captureDeviceInput};
  char16_t name[kVcaptDeviceNameLength] = {};
  // A zero result is reported only when devices are listed; with none, OnSetActive disables the
  // controls instead.
  if (engine->configaction(0, true, parameters, name) == 0 && List(kDevice)->count() > 0) {
    LogMessage("CSetupCapture::OnSetActive() - Failure in Vidcapture->configaction");
    UserWarning(u"Unable to setup video capture card: card not installed or misconfigured.");
  }
}

// Runs on each showing and again after a change of device, standard or size, so that the lists and
// the enabled controls match the new choice.
void CSetupCapture::OnSetActive() {
  // A standard exception from the engine stops here, and the page goes on with the lists as they
  // then stand.
  try {
    Configure();
  } catch (const std::exception&) {
    LogMessage("CSetupCapture::OnSetActive - Caught an excpetion");
  }
  VideoSettings& v = g_videoSettings;
  if (List(kDevice)->count() == 0) {
    for (const int id : {kDevice, kStandard, kSize, kFormat, kInput, kRecordFormat, kRateSpin}) Enable(id, false);
    SetText(kRateText, QStringLiteral("-- FPS"));
    return;
  }
  Enable(kDevice, true);
  Enable(kStandard, List(kStandard)->count() > 1);
  Enable(kFormat, List(kFormat)->count() > 1);
  // One entry offers no choice, and for DV25 the page picks the size itself; either case disables
  // the list.
  Enable(kSize, List(kSize)->count() > 1 && v.videoRecordFormat != 1);
  Enable(kRecordFormat, true);
  Enable(kInput, true);
  Enable(kRateSpin, true);
  // The list supplies the name only when none is stored. This has to come before
  // ApplyCardRateRule, which reads the stored name.
  if (v.captureDeviceName[0] == 0) {
    const std::u16string device = List(kDevice)->currentText().left(255).toStdU16String();
    std::copy(device.begin(), device.end(), v.captureDeviceName);
  }
  if (v.videoRecordFormat == 1) {
    // The DV25 size depends on m_rate, so it is worked out anew. It goes out through CaptureAction
    // and not OnSizeChanged, which would call this method again.
    const int size = SelectCaptureSizeForDV();
    if (size >= 0 && size != v.captureDeviceSize) {
      CaptureAction(6, size);
      v.captureDeviceSize = size;
    }
  }
  ShowRate();
  // Comes last because the rate control was enabled above and a card output device must have it
  // disabled again.
  ApplyCardRateRule();
}

namespace {

/// Runs one configuration action of the capture engine with one choice.
void CaptureAction(int action, int index) {
  VCAPT* engine = SetupCaptureEngine();
  if (engine == nullptr || engine->IsRunning()) return;
  int parameters[5] = {index, 0, 0, 0, 0};
  engine->configaction(action, false, parameters, nullptr);
}

void CloseCaptureGraph() {
  VCAPT* engine = SetupCaptureEngine();
  if (engine != nullptr && engine->IsOpen() && !engine->IsRunning()) engine->close();
}

}  // namespace

// Goes by the stored device name, not the list's present text. For other devices it shows the
// control and leaves the rate alone; for a card without an open project the page keeps the rate it
// had.
void CSetupCapture::ApplyCardRateRule() {
  // A card output device captures at the project's rate: the rate control goes.
  const bool card = IsCardDeviceName(g_videoSettings.captureDeviceName);
  Control(kRateSpin)->setVisible(!card);
  if (!card) return;
  Enable(kRateSpin, false);
  if (const std::optional<FrameRate> project = ProjectFrameRate()) {
    m_rate = *project;
    g_videoSettings.captureFrameRateNumerator = m_rate.GetNumerator();
    g_videoSettings.captureFrameRateDenominator = m_rate.GetDenominator();
  }
  ShowRate();
}

// OnSetActive sets the engine up again from g_videoSettings, so the index and the rate must be
// stored before it is called.
void CSetupCapture::OnStandardChanged(int index) {
  CaptureAction(2, index);
  VideoSettings& v = g_videoSettings;
  v.captureDeviceSrc = index;
  if (!IsCardDeviceName(v.captureDeviceName)) {
    m_rate = List(kStandard)->itemText(index).contains(QStringLiteral("PAL")) ? FrameRate(25, 1)
                                                                              : FrameRate(30000, 1001);
    v.captureFrameRateNumerator = m_rate.GetNumerator();
    v.captureFrameRateDenominator = m_rate.GetDenominator();
    ShowRate();
  }
  CloseCaptureGraph();
  OnSetActive();
}

void CSetupCapture::OnSizeChanged(int index) {
  CaptureAction(6, index);
  g_videoSettings.captureDeviceSize = index;
  CloseCaptureGraph();
  OnSetActive();
}

// A new format or input closes the graph but does not run OnSetActive, so the page's other
// controls stay as they are.
void CSetupCapture::OnFormatChanged(int index) {
  CaptureAction(4, index);
  g_videoSettings.captureDeviceFormat = index;
  CloseCaptureGraph();
}

void CSetupCapture::OnInputChanged(int index) {
  CaptureAction(10, index);
  g_videoSettings.captureDeviceInput = index;
  CloseCaptureGraph();
}

void CSetupCapture::OnRecordFormatChanged(int index) {
  g_videoSettings.videoRecordFormat = index;
  if (index == 1) {
    const int size = SelectCaptureSizeForDV();
    Enable(kSize, false);
    // A result of -1 means the size list is empty, and then there is no size to apply.
    if (size >= 0) OnSizeChanged(size);
  } else {
    // Leaving DV25 only frees the list; the size picked for DV25 stays chosen.
    Enable(kSize, List(kSize)->count() > 1);
  }
}

int CSetupCapture::SelectCaptureSizeForDV() {
  QComboBox* sizes = List(kSize);
  if (sizes->count() == 0) return -1;
  std::vector<QString> wanted;
  // 30000/1001 is about 29.97, which is 0.03 from 30 and within the 0.05 allowed, so it takes the
  // sizes for 30. A rate of 29 matches neither test and gets the first entry.
  const double fps = m_rate.AsDouble();
  if (std::abs(fps - 25.0) < 0.01) wanted = {QStringLiteral("720 x 576 8 bit"), QStringLiteral("720 x 576")};
  else if (std::abs(fps - 30.0) < 0.05)
    wanted = {QStringLiteral("720 x 486 8 bit"), QStringLiteral("720 x 486"), QStringLiteral("720 x 480")};
  int chosen = wanted.empty() ? 0 : -1;
  // The texts are in order of preference, so each is tried on the whole list before the next. At
  // 25 FPS, with the entries "720 x 576 10 bit" and "720 x 576 8 bit", the second wins although
  // the plain "720 x 576" would match the first.
  for (const QString& text : wanted) {
    for (int i = 0; i < sizes->count() && chosen < 0; ++i)
      if (sizes->itemText(i).contains(text)) chosen = i;
    if (chosen >= 0) break;
  }
  if (chosen < 0) {
    UserWarning(u"Unable to find matching DV capture size");
    LogMessage("CSetupCapture::SelectCaptureSizeForDV - (WARNING) Unable to find matching DV capture size");
    chosen = 0;
  }
  sizes->setCurrentIndex(chosen);
  return chosen;
}

// The new device reaches the engine through Configure, by way of OnSetActive, which also runs when
// the same device is picked again.
void CSetupCapture::OnDeviceChanged(int index) {
  VCAPT* engine = SetupCaptureEngine();
  if (engine != nullptr && engine->IsOpen() && !engine->IsRunning()) engine->close();
  VideoSettings& v = g_videoSettings;
  if (index != v.captureDevice) {
    // These indexes belong to the old device's lists and mean nothing in the new one's, so all
    // four start again at 0.
    v.captureDeviceSrc = v.captureDeviceFormat = v.captureDeviceSize = v.captureDeviceInput = 0;
    v.captureDevice = index;
    const std::u16string device = List(kDevice)->itemText(index).left(255).toStdU16String();
    // std::copy adds no closing zero; without this fill a shorter name would keep the tail of the
    // longer one before it.
    std::fill(std::begin(v.captureDeviceName), std::end(v.captureDeviceName), u'\0');
    std::copy(device.begin(), device.end(), v.captureDeviceName);
  }
  OnSetActive();
}

// 30000/1001 is a stop of its own: steps up from 29 give 30000/1001, then 30, and steps down pass
// the same stops. Other rates are first rounded to a whole number. At 60 a step up gives 60 again,
// and at 1 a step down gives 1.
FrameRate CSetupCapture::StepRate(const FrameRate& rate, int direction) {
  const bool ntsc = rate.GetNumerator() == 30000 && rate.GetDenominator() == 1001;
  const int whole = ntsc ? 0 : std::clamp(rate.GetRoundedRate(), 1, 60);
  if (direction > 0) {
    if (ntsc) return FrameRate(30, 1);
    if (whole == 29) return FrameRate(30000, 1001);
    return FrameRate(std::min(whole + 1, 60), 1);
  }
  if (ntsc) return FrameRate(29, 1);
  if (whole == 30) return FrameRate(30000, 1001);
  return FrameRate(std::max(whole - 1, 1), 1);
}

// %g keeps six significant digits and drops trailing zeros: 30000/1001 shows as "29.97 FPS" and
// 25/1 as "25 FPS".
void CSetupCapture::ShowRate() {
  SetText(kRateText, QString::asprintf("%g FPS", m_rate.AsDouble()));
}

// Clearing and refilling the box changes its text, so the typed name is saved first and put back
// last.
void CSetupCapture::FillPresets() {
  QComboBox* box = List(kPresetName);
  const QString typed = box->currentText();
  std::vector<std::u16string> names;
  EnumerateCapturePresets(names);
  std::sort(names.begin(), names.end());
  const QSignalBlocker quiet(box);
  box->clear();
  for (const std::u16string& n : names) box->addItem(QString::fromStdU16String(n));
  box->setEditText(typed);
}

// The stored settings go in first, and a preset named "default" is then laid over them. findText
// compares the whole text with its case, so "Default" does not count.
void CSetupCapture::OnInitDialog() {
  const VideoSettings& v = g_videoSettings;
  SetChoice(kRecordFormat, v.videoRecordFormat);
  m_frameOffset = v.captureFrameOffset;
  SetText(kFrameOffset, QString::number(m_frameOffset));
  m_rate = v.captureFrameRateDenominator > 0 ? FrameRate(v.captureFrameRateNumerator, v.captureFrameRateDenominator)
                                             : FrameRate(25, 1);
  ShowRate();
  ApplyCardRateRule();
  FillPresets();
  if (List(kPresetName)->findText(QStringLiteral("default")) >= 0) {
    LoadPreset(u"default");
    List(kPresetName)->setEditText(QStringLiteral("default"));
  }
  OnPresetNameEdited();
}

// The caption tells beforehand whether saving would replace a file. Any name that is not empty
// enables the button; OnSavePreset decides whether the name is allowed. With an error_code the
// file test does not throw, and a failed test counts as no file.
void CSetupCapture::OnPresetNameEdited() {
  const std::u16string name = List(kPresetName)->currentText().toStdU16String();
  std::error_code error;
  const std::string path = name.empty() ? std::string() : NativePresetPath(name);
  const bool exists = !path.empty() && std::filesystem::is_regular_file(path, error);
  SetText(kSave, exists ? QStringLiteral("Overwrite") : QStringLiteral("Save"));
  Enable(kSave, !name.empty());
}

void CSetupCapture::OnSavePreset() {
  const std::u16string name = List(kPresetName)->currentText().toStdU16String();
  if (name.empty()) {
    UserWarning(u"Please Enter a Preset Name");
    return;
  }
  // The name becomes the file's name: anything but a plain file name is refused.
  if (!IsCapturePresetName(name)) {
    UserWarning(u"%s is not a preset name: it may not hold \"/\", \"\\\" or \":\", nor be \".\" or \"..\"",
                name.c_str());
    return;
  }
  const std::u16string path = GetCapturePresetPath(name);
  std::error_code error;
  // The error is not looked at here; the result of WriteCapturePreset decides whether the user is
  // warned.
  std::filesystem::create_directories(std::filesystem::path(plat::ToNativePath(path)).parent_path(), error);
  CapturePresetRecord record;
  // A negative Choice, with nothing selected, is stored as index 0, here and for the other lists.
  record.deviceIndex = std::max(0, Choice(kDevice));
  const std::u16string device = List(kDevice)->currentText().toStdU16String();
  std::copy_n(device.begin(), std::min<std::size_t>(device.size(), 255), record.deviceName);
  record.recordFormat = std::max(0, Choice(kRecordFormat));
  record.sizeIndex = std::max(0, Choice(kSize));
  record.standardIndex = std::max(0, Choice(kStandard));
  record.inputIndex = std::max(0, Choice(kInput));
  record.rateNumerator = m_rate.GetNumerator();
  record.rateDenominator = m_rate.GetDenominator();
  if (!WriteCapturePreset(record, path.c_str())) UserWarning(u"Error writing %s", path.c_str());
  FillPresets();
  List(kPresetName)->setEditText(QString::fromStdU16String(name));
  OnPresetNameEdited();
}

// The name stays in the box, so once the file is gone the button reads "Save" again and the preset
// can be written anew.
void CSetupCapture::OnDeletePreset() {
  const std::u16string name = List(kPresetName)->currentText().toStdU16String();
  if (!IsCapturePresetName(name)) return;
  const std::string path = NativePresetPath(name);
  std::error_code error;
  if (!path.empty() && std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
  FillPresets();
  OnPresetNameEdited();
}

// A false return leaves the page as it was. List indexes are checked against their lists before
// use, so while those lists are still empty only the record format and the rate take effect.
bool CSetupCapture::LoadPreset(const std::u16string& name) {
  const std::u16string path = IsCapturePresetName(name) ? GetCapturePresetPath(name) : std::u16string();
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(plat::ToNativePath(path), error)) {
    UserWarning(u"Preset %s does not exist", name.c_str());
    return false;
  }
  CapturePresetRecord record;
  if (!ReadCapturePreset(record, path.c_str())) {
    UserWarning(u"Error reading preset file: %s", path.c_str());
    return false;
  }
  // The preset's choices go through the page as the user's would: the device first (its
  // lists follow it), then the record format and size, then standard and input.
  QComboBox* devices = List(kDevice);
  const QString presetDevice = QString::fromStdU16String(record.deviceName);
  if (presetDevice != devices->currentText()) {
    // The name is tried first, because a device's index can change when devices come or go. If the
    // name is missing, deviceIndex 1 with three devices listed takes the second.
    int index = devices->findText(presetDevice);
    if (index < 0 && record.deviceIndex >= 0 && record.deviceIndex < devices->count()) index = record.deviceIndex;
    if (index >= 0) {
      SetChoice(kDevice, index);
      OnDeviceChanged(index);
    } else {
      LogMessage("CSetupCapture::LoadPreset - the preset's device %s is not here", presetDevice.toUtf8().constData());
    }
  }
  SetChoice(kRecordFormat, record.recordFormat);
  if (record.sizeIndex >= 0 && record.sizeIndex < List(kSize)->count()) {
    SetChoice(kSize, record.sizeIndex);
    // Stored without an engine action of its own: OnStandardChanged below leads to Configure,
    // which sends the stored size.
    g_videoSettings.captureDeviceSize = record.sizeIndex;
  }
  if (List(kStandard)->count() > 0) OnStandardChanged(std::max(0, Choice(kStandard)));
  // Follows the size, so that for DV25 the pick of SelectCaptureSizeForDV replaces the preset's
  // size.
  OnRecordFormatChanged(std::max(0, record.recordFormat));
  if (!IsCardDeviceName(record.deviceName)) {
    if (record.standardIndex != Choice(kStandard) && record.standardIndex >= 0 &&
        record.standardIndex < List(kStandard)->count()) {
      SetChoice(kStandard, record.standardIndex);
      OnStandardChanged(record.standardIndex);
    }
    if (record.inputIndex != Choice(kInput) && record.inputIndex >= 0 && record.inputIndex < List(kInput)->count()) {
      SetChoice(kInput, record.inputIndex);
      OnInputChanged(record.inputIndex);
    }
  }
  // The rate comes last because OnStandardChanged may set it from the standard and would overwrite
  // the preset's. The graph is closed since it was set up at the earlier rate.
  if (record.rateDenominator > 0 && (record.rateNumerator != m_rate.GetNumerator() ||
                                     record.rateDenominator != m_rate.GetDenominator())) {
    m_rate = FrameRate(record.rateNumerator, record.rateDenominator);
    g_videoSettings.captureFrameRateNumerator = record.rateNumerator;
    g_videoSettings.captureFrameRateDenominator = record.rateDenominator;
    CloseCaptureGraph();
  }
  ShowRate();
  return true;
}

// Reads the offset into m_frameOffset, which OnOK stores, so it has to run before OnOK.
bool CSetupCapture::OnKillActive() { return ReadNumber(kFrameOffset, -100000, 100000, &m_frameOffset); }

// The device, standard, size, format, input and rate are not stored here; they went into
// g_videoSettings when they were chosen.
void CSetupCapture::OnOK() {
  g_videoSettings.videoRecordFormat = std::max(0, Choice(kRecordFormat));
  g_videoSettings.captureFrameOffset = m_frameOffset;
}
