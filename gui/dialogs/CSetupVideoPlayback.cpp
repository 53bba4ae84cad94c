/*
 * Loads the playback settings into one setup page, checks the typed durations and stores
 * everything on OK. Values pass through small conversions in both directions: list positions to
 * channel counts or signed advances, radio positions to field numbers counted from 1, and
 * microseconds to PTU. OnInitDialog and OnOK must stay mirror images in these. OnKillActive parses
 * the two durations into members that OnOK reads, so it has to run first. The click handlers keep
 * dependent controls enabled or disabled, and some also write their setting at once.
 */
#include "gui/dialogs/CSetupVideoPlayback.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

using CSetupVideoPlaybackIds = CSetupVideoPlayback;
// Converts both ways between the PTU of a SAMPLE64 and the microseconds shown on the page; loading
// divides by it and storing multiplies.
constexpr int64_t kPtuPerUs = 14112000;
constexpr int64_t kMicrosecondsPerDay = 86400LL * 1000000;

// A Frame reserves the id and place of a control whose real kind is given in kPlaybackSpecs. The
// radio buttons have bare ids that directly follow the id of their box, such as 1844 for the box
// and 1845 to 1847 for its buttons.
constexpr ControlTemplate kPlaybackControls[] = {
    {ControlKind::Label, -1, "Display Mode:", 10, 8, 90, 10},
    {ControlKind::Frame, CSetupVideoPlaybackIds::kDisplayMode, "", 100, 6, 120, 13},
    {ControlKind::Label, CSetupVideoPlaybackIds::kStretchLabel, "Display Mode (Orvix Pro):", 10, 24, 90, 10},
    {ControlKind::Frame, CSetupVideoPlaybackIds::kStretch, "", 100, 22, 90, 13},
    {ControlKind::Label, -1, "Interlaced", 196, 24, 40, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kInterlaced, "", 236, 24, 10, 10},
    {ControlKind::Label, CSetupVideoPlaybackIds::kChannelsLabel, "Audio Channels Out (Orvix Pro):", 10, 40, 110, 10},
    {ControlKind::Frame, CSetupVideoPlaybackIds::kChannels, "", 120, 38, 40, 13},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kDualMonitor, "Use Two Monitors if Available", 10, 56, 130, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kBurntIn, "Burnt in Timecode", 10, 70, 80, 10},
    {ControlKind::Frame, CSetupVideoPlaybackIds::kBurntInSize, "", 92, 68, 40, 13},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kTransparent, "BITC (Transparent)", 140, 70, 90, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kAvidFields, "Avid OMF - View Both Fields", 10, 84, 130, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kSmallBoth, "Small View - Display Both Fields", 10, 98, 130, 10},
    {ControlKind::Frame, 1845, "Field 1", 145, 98, 35, 10},
    {ControlKind::Frame, 1846, "Field 2", 180, 98, 35, 10},
    {ControlKind::Frame, 1847, "Either", 215, 98, 35, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kLargeBoth, "Large View - Display Both Fields", 10, 111, 130, 10},
    {ControlKind::Frame, 1849, "Field 1", 145, 111, 35, 10},
    {ControlKind::Frame, 1850, "Field 2", 180, 111, 35, 10},
    {ControlKind::Frame, 1851, "Either", 215, 111, 35, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kCardBoth, "Orvix Pro PAL/NTSC (Jog) 2 Fields", 10, 124, 130, 10},
    {ControlKind::Frame, 1853, "Field 1", 145, 124, 35, 10},
    {ControlKind::Frame, 1854, "Field 2", 180, 124, 35, 10},
    {ControlKind::Frame, 1855, "Either", 215, 124, 35, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kNtsc, "Compensate for Blackmagic (2:47) NTSC Driver Bug", 10, 138, 200, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kUnderrun, "Display Video Underrun Message", 10, 151, 140, 10},
    {ControlKind::GroupBox, -1, "Show Special Video Info", 150, 148, 96, 28},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kNoMedia, "No Media", 154, 160, 44, 10},
    {ControlKind::CheckBox, CSetupVideoPlaybackIds::kMediaOffline, "Media Offline", 198, 160, 46, 10},
    {ControlKind::GroupBox, -1, "Auto Fades (microseconds)", 4, 178, 120, 44},
    {ControlKind::Label, -1, "Soft Edits:", 10, 192, 40, 10},
    {ControlKind::Edit, CSetupVideoPlaybackIds::kSoftEdits, "", 60, 190, 50, 12},
    {ControlKind::Label, CSetupVideoPlaybackIds::kTapeModeLabel, "Tape Mode:", 10, 207, 40, 10},
    {ControlKind::Edit, CSetupVideoPlaybackIds::kTapeMode, "", 60, 205, 50, 12},
    {ControlKind::GroupBox, -1, "Video Play Advance (Frames)", 128, 178, 118, 44},
    {ControlKind::Label, -1, "Vga Video Window:", 132, 192, 70, 10},
    {ControlKind::Frame, CSetupVideoPlaybackIds::kVgaAdvance, "", 204, 190, 38, 13},
    {ControlKind::Label, CSetupVideoPlaybackIds::kCardAdvanceLabel, "Orvix Pro (Decklink) Output:", 132, 207, 70, 10},
    {ControlKind::Frame, CSetupVideoPlaybackIds::kCardAdvance, "", 204, 205, 38, 13},
};
// OnInitDialog and OnOK turn list positions into values by arithmetic or fixed tests, so a change
// in the order or number of entries must be carried into both. The last number of a radio entry is
// the group passed to SetRadioChoice and RadioChoice.
constexpr PageControlSpec kPlaybackSpecs[] = {
    {CSetupVideoPlaybackIds::kDisplayMode, PageControlKind::DropList,
     "Original aspect Ratio|Stretched to output device| 4:3 ratio| 16:9 ratio"},
    {CSetupVideoPlaybackIds::kStretch, PageControlKind::DropList, "Original Size|Stretch Vertical|Stretch Horizontal|Stretch Both"},
    {CSetupVideoPlaybackIds::kChannels, PageControlKind::DropList, "2|4|8"},
    {CSetupVideoPlaybackIds::kBurntInSize, PageControlKind::DropList, "x1|x1.5|x2"},
    {1845, PageControlKind::Radio, "", 0, 0, 1},
    {1846, PageControlKind::Radio, "", 0, 0, 1},
    {1847, PageControlKind::Radio, "", 0, 0, 1},
    {1849, PageControlKind::Radio, "", 0, 0, 2},
    {1850, PageControlKind::Radio, "", 0, 0, 2},
    {1851, PageControlKind::Radio, "", 0, 0, 2},
    {1853, PageControlKind::Radio, "", 0, 0, 3},
    {1854, PageControlKind::Radio, "", 0, 0, 3},
    {1855, PageControlKind::Radio, "", 0, 0, 3},
    {CSetupVideoPlaybackIds::kVgaAdvance, PageControlKind::DropList, "0|1|2|3|4|5|6|7|8"},
    {CSetupVideoPlaybackIds::kCardAdvance, PageControlKind::DropList, "-8|-7|-6|-5|-4|-3|-2|-1|0|1|2|3|4|5|6|7|8"},
};

// Ties a "both fields" box to the three radio buttons it governs. Only the first button id is
// kept, so the three ids must be consecutive.
struct FieldTrio {
  int box, first, group;
};
constexpr FieldTrio kTrios[] = {{CSetupVideoPlaybackIds::kSmallBoth, 1845, 1}, {CSetupVideoPlaybackIds::kLargeBoth, 1849, 2}, {CSetupVideoPlaybackIds::kCardBoth, 1853, 3}};

}  // namespace

extern const DialogTemplate kSetupVideoPlaybackTemplate{"IDD_SETUP_VIDEO_PLAYBACK", "Playback", 250, 226, "Tahoma", 8,
                                                 kPlaybackControls};

CSetupVideoPlayback::CSetupVideoPlayback(bool hasCardRenderer)
    : CSetupPage(kSetupVideoPlaybackTemplate, kPlaybackSpecs), m_hasCardRenderer(hasCardRenderer) {
  auto button = [this](int id) { return static_cast<QAbstractButton*>(Control(id)); };
  // The setting is written at the click, without waiting for OnOK, and the radios are then updated
  // from the box's new state.
  connect(button(kSmallBoth), &QAbstractButton::clicked, this, [this](bool on) {
    g_videoSettings.displayBothFieldsSmallView = on;
    EnableFieldRadios();
  });
  connect(button(kLargeBoth), &QAbstractButton::clicked, this, [this](bool on) {
    g_videoSettings.displayBothFieldsLargeView = on;
    EnableFieldRadios();
  });
  connect(button(kCardBoth), &QAbstractButton::clicked, this, [this](bool on) {
    g_videoSettings.displayBothFieldsOrvixPro = on;
    EnableFieldRadios();
  });
  connect(button(kNtsc), &QAbstractButton::clicked, this,
          [](bool on) { g_videoSettings.compensateBlackmagicNtscBug = on; });
  // Unlike the field boxes, this one only changes which controls are enabled; its setting is
  // stored by OnOK.
  connect(button(kBurntIn), &QAbstractButton::clicked, this, [this] { EnableBurntIn(); });
  connect(button(kDualMonitor), &QAbstractButton::clicked, this, [](bool on) {
    // The box stays checked after the warning, so the choice is still stored and can apply once a
    // second screen is present.
    if (on && QGuiApplication::screens().size() < 2) UserWarning(u"Dual monitor not available.  See manual how to setup.");
  });
}

// Clamps first, then rounds up: 12345 becomes 12444 / 100 * 100 = 12400, and 1 becomes 100. The
// upper limit is itself a multiple of 100, so rounding cannot push a value past a day.
int64_t CSetupVideoPlayback::StoredMicroseconds(int64_t typed) {
  const int64_t us = std::clamp<int64_t>(typed, 0, kMicrosecondsPerDay);
  return (us + 99) / 100 * 100;
}

// OnOK holds the reverse mapping: entry 1 stores 4, entry 2 stores 8 and anything else stores 2.
int CSetupVideoPlayback::ChannelsEntry(int channels) {
  if (channels == 4) return 1;
  if (channels == 8) return 2;
  return 0;
}

void CSetupVideoPlayback::EnableFieldRadios() {
  // Picking a single field only has a meaning while both fields are not shown, so a checked box
  // disables its trio. The card's trio also needs the card renderer; testing that here keeps a
  // click on another box from enabling it again.
  for (const FieldTrio& t : kTrios)
    for (int i = 0; i < 3; ++i) Enable(t.first + i, !Checked(t.box) && (t.box != kCardBoth || m_hasCardRenderer));
}

// Size and transparency only matter while the timecode is burnt in. They are disabled, not
// cleared, so OnOK still stores their values.
void CSetupVideoPlayback::EnableBurntIn() {
  Enable(kTransparent, Checked(kBurntIn));
  Enable(kBurntInSize, Checked(kBurntIn));
}

void CSetupVideoPlayback::OnInitDialog() {
  const GlobalSetupSettings& g = g_globalSetupSettings;
  const VideoSettings& v = g_videoSettings;
  SetChoice(kDisplayMode, v.videoDisplayAspect);
  SetChoice(kStretch, v.decklinkStretchMode);
  SetChecked(kInterlaced, v.orvixProResizeInterlaced);
  // An unsupported count is corrected in the settings themselves as the page opens, not only in
  // the list, so the correction does not wait for OnOK.
  if (g_audioEngineSettings.decklinkAudioOutChannels != 2 && g_audioEngineSettings.decklinkAudioOutChannels != 4 &&
      g_audioEngineSettings.decklinkAudioOutChannels != 8)
    g_audioEngineSettings.decklinkAudioOutChannels = 2;
  SetChoice(kChannels, ChannelsEntry(g_audioEngineSettings.decklinkAudioOutChannels));
  SetChecked(kDualMonitor, g.useDualMonitorIfThere);
  SetChecked(kBurntIn, g.burntInTimecode);
  SetChoice(kBurntInSize, std::clamp(g.burntInTimecodeSize, 0, 2));
  // Style 2 is the transparent one. OnOK writes 2 or 0, so any other stored style shows as
  // unchecked and becomes 0 on OK.
  SetChecked(kTransparent, g.burntInTimecodeStyle == 2);
  SetChecked(kAvidFields, v.fullQualityAvidJpeg);
  SetChecked(kSmallBoth, v.displayBothFieldsSmallView);
  // Fields are stored as 1 to 3 and the buttons count from 0: a stored 3 selects the last button,
  // "Either". Values outside the range move to the nearest end.
  SetRadioChoice(1, std::clamp(v.fieldToDisplaySmallView, 1, 3) - 1);
  SetChecked(kLargeBoth, v.displayBothFieldsLargeView);
  SetRadioChoice(2, std::clamp(v.fieldToDisplayLargeView, 1, 3) - 1);
  SetChecked(kCardBoth, v.displayBothFieldsOrvixPro);
  SetRadioChoice(3, std::clamp(v.fieldToDisplayOrvixPro, 1, 3) - 1);
  SetChecked(kNtsc, v.compensateBlackmagicNtscBug);
  SetChecked(kUnderrun, v.displayVideoUnderrunMessage);
  SetChecked(kNoMedia, v.displayNoMedia);
  SetChecked(kMediaOffline, v.displayMediaOffline);
  // The integer division drops any part below a whole microsecond.
  SetText(kSoftEdits, QString::number(g.autoFadeDuration.GetPtu() / kPtuPerUs));
  // Limited to the same 500000 microseconds as in OnOK, so the text never shows more than can be
  // stored.
  SetText(kTapeMode, QString::number(std::clamp<int64_t>(g_tapeModeFade.duration.GetPtu() / kPtuPerUs, 0, 500000)));
  // The tape-mode field is hidden but still filled, because OnKillActive reads its text back; that
  // is how the current duration survives an OK.
  Hide(kTapeMode);
  Hide(kTapeModeLabel);
  SetChoice(kVgaAdvance, std::clamp(v.orvixVgaVideoOutputPlayAdvance, 0, 8));
  // The list starts at -8, so the position is the value plus 8: an advance of -3 selects entry 5.
  // OnOK subtracts the 8 again.
  SetChoice(kCardAdvance, std::clamp(v.orvixProVideoOutputPlayAdvance, -8, 8) + 8);
  // Setting a check state from code does not emit clicked, so the dependent controls must be
  // brought in line by hand once all boxes are loaded.
  EnableBurntIn();
  EnableFieldRadios();
  // The controls were loaded above even without the renderer, so OnOK writes their values back
  // unchanged. The card's radio buttons are missing from this list because EnableFieldRadios
  // already disables them.
  if (!m_hasCardRenderer) {
    for (const int id : {kCardBoth, kNtsc, kStretch, kStretchLabel, kCardAdvance, kCardAdvanceLabel, kChannels,
                         kChannelsLabel, kInterlaced})
      Enable(id, false);
  }
}

bool CSetupVideoPlayback::OnKillActive() {
  // Out-of-range numbers are stored clamped; only a text that is no number is refused.
  bool ok = false;
  // Parsed as 64 bits because a day is 86,400,000,000 microseconds, far beyond an int. Range is
  // not checked here; StoredMicroseconds clamps later.
  const qlonglong soft = Text(kSoftEdits).trimmed().toLongLong(&ok);
  if (!ok) {
    // Only text that failed to parse gets here. ReadNumber's result decides the answer, and the
    // number it may deliver is not used.
    int unused = 0;
    return ReadNumber(kSoftEdits, 0, 0x7FFFFFFF, &unused);
  }
  const qlonglong tape = Text(kTapeMode).trimmed().toLongLong(&ok);
  m_softEditUs = soft;
  // A bad tape-mode text does not hold the page, since the user cannot see the field; the duration
  // in force is kept instead.
  m_tapeModeUs = ok ? tape : g_tapeModeFade.duration.GetPtu() / kPtuPerUs;
  return true;
}

// Uses m_softEditUs and m_tapeModeUs as left by OnKillActive. Without that call both are still 0
// and the fades would be stored as zero.
void CSetupVideoPlayback::OnOK() {
  GlobalSetupSettings& g = g_globalSetupSettings;
  VideoSettings& v = g_videoSettings;
  v.videoDisplayAspect = std::max(0, Choice(kDisplayMode));
  v.decklinkStretchMode = std::max(0, Choice(kStretch));
  g.useDualMonitorIfThere = Checked(kDualMonitor);
  v.fullQualityAvidJpeg = Checked(kAvidFields);
  g_fullQualityAvidJpeg = v.fullQualityAvidJpeg;
  v.displayNoMedia = Checked(kNoMedia);
  v.displayMediaOffline = Checked(kMediaOffline);
  g.burntInTimecode = Checked(kBurntIn);
  g.burntInTimecodeStyle = Checked(kTransparent) ? 2 : 0;
  g.burntInTimecodeSize = std::clamp(Choice(kBurntInSize), 0, 2);
  // The clamp to a day also protects the product: 86,400,000,000 * 14,112,000 is about 1.22e18 and
  // fits in 64 bits, while an unlimited typed number could overflow.
  g.autoFadeDuration = SAMPLE64(PTU(StoredMicroseconds(m_softEditUs) * kPtuPerUs));
  // The tape-mode fade stays within what the audio side takes: at most half a second.
  const int64_t tapeUs = std::min<int64_t>(StoredMicroseconds(m_tapeModeUs), 500000);
  // The duration is kept twice, as microseconds in the settings and as a SAMPLE64 in
  // g_tapeModeFade; both come from the same capped value. The cap also makes the cast to int
  // lossless.
  g.tapeModeFadeDuration = static_cast<int>(tapeUs);
  g_tapeModeFade.duration = SAMPLE64(PTU(tapeUs * kPtuPerUs));
  v.displayBothFieldsSmallView = Checked(kSmallBoth);
  // Back to fields counted from 1; a group with no button chosen stores field 1.
  v.fieldToDisplaySmallView = std::max(0, RadioChoice(1)) + 1;
  v.displayBothFieldsLargeView = Checked(kLargeBoth);
  v.fieldToDisplayLargeView = std::max(0, RadioChoice(2)) + 1;
  v.displayBothFieldsOrvixPro = Checked(kCardBoth);
  v.fieldToDisplayOrvixPro = std::max(0, RadioChoice(3)) + 1;
  v.compensateBlackmagicNtscBug = Checked(kNtsc);
  v.orvixProVideoOutputPlayAdvance = std::clamp(Choice(kCardAdvance) - 8, -10, 10);
  v.orvixVgaVideoOutputPlayAdvance = std::clamp(Choice(kVgaAdvance), 0, 10);
  v.displayVideoUnderrunMessage = Checked(kUnderrun);
  const int channels = Choice(kChannels);
  // Keep in step with ChannelsEntry and the "2|4|8" list; no selection falls to 2.
  g_audioEngineSettings.decklinkAudioOutChannels = channels == 1 ? 4 : channels == 2 ? 8 : 2;
  v.orvixProResizeInterlaced = Checked(kInterlaced);
}
