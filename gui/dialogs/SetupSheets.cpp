/*
 * Builds the two preference sheets page by page and registers them, along with each page alone on
 * a sheet, as sample dialogs. The Make functions only pass the opener's services on to the pages;
 * they load no settings themselves, so the samples call LoadSampleSections first. Afterwards the
 * opener can fetch a page back out of a sheet by its type. The project, capture and skins pages
 * are on both sheets, as separate instances.
 */
#include "gui/dialogs/SetupSheets.h"

#include "gui/dialogs/CSetupAudioCapture.h"
#include "gui/dialogs/CSetupCD.h"
#include "gui/dialogs/CSetupCapture.h"
#include "gui/dialogs/CSetupConsole.h"
#include "gui/dialogs/CSetupEditorDisplay.h"
#include "gui/dialogs/CSetupOrvixOptions.h"
#include "gui/dialogs/CSetupPresets.h"
#include "gui/dialogs/CSetupProject.h"
#include "gui/dialogs/CSetupScrollers.h"
#include "gui/dialogs/CSetupSecurity.h"
#include "gui/dialogs/CSetupSheet.h"
#include "gui/dialogs/CSetupSkins.h"
#include "gui/dialogs/CSetupVideo.h"
#include "gui/dialogs/CSetupVideoPlayback.h"
#include "gui/dialogs/CTabDrive.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/SecurityConfig.h"
#include "video/DecklinkPresence.h"

// withWatermark reaches the playback page as well as deciding whether the security page is added,
// so the two agree. The security page goes last, which leaves the positions of the others the same
// with or without it.
std::unique_ptr<CSetupSheet> MakeGeneralPreferencesSheet(const SetupSheetServices& s, bool withWatermark,
                                                         QWidget* parent) {
  auto sheet = std::make_unique<CSetupSheet>(QStringLiteral("General Preferences"), parent);
  sheet->AddPage(new CSetupOrvixOptions(s.redrawLocators, s.engine));
  sheet->AddPage(new CSetupProject);
  sheet->AddPage(new CSetupScrollers(s.tracks, s.scrollerAccuracy, s.scrollerMapping, s.applyScrollers));
  sheet->AddPage(new CSetupVideoPlayback(withWatermark));
  sheet->AddPage(new CSetupCapture);
  sheet->AddPage(new CSetupAudioCapture);
  sheet->AddPage(new CSetupSkins);
  if (withWatermark) sheet->AddPage(new CSetupSecurity);
  return sheet;
}

std::unique_ptr<CSetupSheet> MakeGlobalSetupSheet(const SetupSheetServices& s, QWidget* parent) {
  auto sheet = std::make_unique<CSetupSheet>(QStringLiteral("Quillon Global Setup"), parent);
  sheet->AddPage(new CSetupEditorDisplay(s.engine));
  sheet->AddPage(new CSetupConsole);
  sheet->AddPage(new CSetupProject);
  sheet->AddPage(new CSetupVideo(s.redrawLocators));
  sheet->AddPage(new CSetupCapture);
  sheet->AddPage(new CSetupCD);
  sheet->AddPage(new CSetupSkins);
  sheet->AddPage(new CSetupPresets);
  return sheet;
}

namespace {

// Finds a page by type and not by position, since the sheets differ in order and content.
// qobject_cast needs a class with Q_OBJECT and gives null for a null or differing page, so the
// loop just moves on.
template <typename Page>
Page* PageOf(const CSetupSheet& sheet) {
  for (int i = 0; i < sheet.PageCount(); ++i)
    if (auto* page = qobject_cast<Page*>(sheet.Page(i))) return page;
  return nullptr;
}

// The developer tool and the gallery show each sheet, and each page on a sheet of its
// own, as they open, over the settings the store holds (the defaults in a fresh one).
void LoadSampleSections() {
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  LoadVideoConfig();
  LoadSecurityConfig();
  LoadAudioEngineConfig();
  LoadSkinsConfig();
  LoadCdConfig();
}

// A C++ array cannot have zero elements, so a template without controls still needs one entry: a
// hidden frame without size.
constexpr ControlTemplate kNoControls[1] = {{ControlKind::Frame, -1, "", 0, 0, 0, 0, kControlHidden}};
const DialogTemplate kGeneralPreferencesSheet{"SHEET_GENERAL_PREFERENCES", "General Preferences", 260, 250,
                                              "Tahoma", 8, kNoControls};
const DialogTemplate kGlobalSetupSheet{"SHEET_GLOBAL_SETUP", "Quillon Global Setup", 260, 250, "Tahoma", 8,
                                       kNoControls};

const DialogRegistration kGeneralPreferencesRegistration(kGeneralPreferencesSheet, [] {
  LoadSampleSections();
  // Empty services mean no engine, no tracks and no callbacks. The release hands the sheet over to
  // a pointer of the base type.
  return std::unique_ptr<QDialog>(MakeGeneralPreferencesSheet({}, HasDecklinkVideoRender()).release());
});
const DialogRegistration kGlobalSetupSheetRegistration(kGlobalSetupSheet, [] {
  LoadSampleSections();
  return std::unique_ptr<QDialog>(MakeGlobalSetupSheet({}).release());
});

// Forwards its arguments to the page's constructor, so a page that takes a reference gets the
// caller's object and not a copy; that object has to live as long as the page uses it.
template <typename Page, typename... Args>
std::unique_ptr<QDialog> OnePageSheet(Args&&... args) {
  LoadSampleSections();
  auto sheet = std::make_unique<CSetupSheet>(QStringLiteral("Page"));
  auto* page = new Page(std::forward<Args>(args)...);
  sheet->setWindowTitle(page->Caption());
  sheet->AddPage(page);
  return sheet;
}

// Kept at namespace scope, so the object passed to the CTabDrive page outlasts the lambda that
// makes the page.
CdDriveRecord g_sampleDrive;

}  // namespace

// Declared outside the unnamed namespace: inside it the names would have internal linkage and
// could not refer to templates defined in other sources.
extern const DialogTemplate kSetupOrvixOptionsTemplate, kSetupProjectTemplate, kSetupEditorDisplayTemplate,
    kSetupPresetsTemplate, kSetupVideoTemplate, kSetupVideoPlaybackTemplate, kSetupCaptureTemplate,
    kSetupAudioCaptureTemplate, kSetupConsoleTemplate, kSetupScrollersTemplate, kSetupSkinsTemplate,
    kSetupSecurityTemplate, kSetupCdTemplate, kTabDriveTemplate;

namespace {
const DialogRegistration kPageRegistrations[] = {
    {kSetupOrvixOptionsTemplate, [] { return OnePageSheet<CSetupOrvixOptions>(); }},
    {kSetupProjectTemplate, [] { return OnePageSheet<CSetupProject>(); }},
    {kSetupEditorDisplayTemplate, [] { return OnePageSheet<CSetupEditorDisplay>(); }},
    {kSetupPresetsTemplate, [] { return OnePageSheet<CSetupPresets>(); }},
    {kSetupVideoTemplate, [] { return OnePageSheet<CSetupVideo>(); }},
    {kSetupVideoPlaybackTemplate, [] { return OnePageSheet<CSetupVideoPlayback>(false); }},
    {kSetupCaptureTemplate, [] { return OnePageSheet<CSetupCapture>(); }},
    {kSetupAudioCaptureTemplate, [] { return OnePageSheet<CSetupAudioCapture>(); }},
    {kSetupConsoleTemplate, [] { return OnePageSheet<CSetupConsole>(); }},
    {kSetupScrollersTemplate, [] { return OnePageSheet<CSetupScrollers>(); }},
    {kSetupSkinsTemplate, [] { return OnePageSheet<CSetupSkins>(); }},
    {kSetupSecurityTemplate, [] { return OnePageSheet<CSetupSecurity>(); }},
    {kSetupCdTemplate, [] { return OnePageSheet<CSetupCD>(); }},
    {kTabDriveTemplate, [] { return OnePageSheet<CTabDrive>(g_sampleDrive, nullptr); }},
};
}  // namespace

CSetupSkins* SkinsPageOf(const CSetupSheet& sheet) { return PageOf<CSetupSkins>(sheet); }
CSetupCapture* CapturePageOf(const CSetupSheet& sheet) { return PageOf<CSetupCapture>(sheet); }
// Null for the global setup sheet, which has no audio capture page; the two lookups above find a
// page on either sheet.
CSetupAudioCapture* AudioCapturePageOf(const CSetupSheet& sheet) { return PageOf<CSetupAudioCapture>(sheet); }
