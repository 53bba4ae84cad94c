/*
 * Builds the main window's menu bar in two variants, turns key strokes into command numbers and
 * supplies the help text of commands. The command number joins the three parts: the menu builders
 * attach it to a caption, the key table to a key, and the string table to a description.
 * MakeMainFrameMenu assembles a bar from the popup builders, and RegisterMainFrameMenus registers
 * both bars under the same two resource numbers that AcceleratorTable accepts. FindAccelerator
 * searches the table chosen that way, while CommandString and CommandHelpLine need only the
 * command number. A new command therefore usually needs an entry in more than one of these places,
 * and nothing here checks that they agree.
 */
#include "gui/frame/MainFrameMenus.h"

#include <string>

#include "gui/frame/DeveloperCommands.h"
#include "platform/WinText.h"

#include <algorithm>
#include <array>
#include <map>

#include "gui/draw/MenuResource.h"
#include "platform/WinUser.h"

using namespace win;

namespace {

using Menu = std::shared_ptr<MenuResource>;

// Each call makes a separate empty menu, so a popup built for one bar is never shared with the
// other. The shared pointer lets a builder return its menu after its local handle has gone.
Menu NewMenu() { return std::make_shared<MenuResource>(); }

// Both variants use the same numbers for OMF (33905), MT and the video file, but AES-31 is 33908
// in the alternative menu and 34327 in the standard one. A handler for only one of those two
// numbers serves only one bar.
Menu ImportMenu(bool alternative) {
  Menu m = NewMenu();
  // The branches are complete lists rather than a common part with extras, so a format meant for
  // both bars has to be added to both.
  if (alternative) {
    m->Add(u"OMF", 33905).Add(u"AES-31", 33908).Add(u"OpenTL", 33904).Add(u"QN4/QN3", 33936).Add(u"MT", ID_IMPORT_MT);
    m->Add(u"AAF", 34067).Add(u"CD Audio", 33983).Add(u"Video File", 33984);
  } else {
    // The standard list has six entries against eight in the alternative one. OpenTL, QN4/QN3, AAF
    // and CD Audio are offered only there, the Orvix/MV2 and Thomson XML projects only here.
    m->Add(u"&OMF Project", 33905)
        .Add(u"&AES-31 Project", 34327)
        .Add(u"&Orvix/MV2 Project", 34285)
        .Add(u"Thomson &XML Project", 34255)
        .Add(u"&MT Project", ID_IMPORT_MT)
        .Add(u"&Video File", 33984);
  }
  return m;
}

// The formats that depend on the variant come first and the five common entries follow. The
// alternative menu thus has nine entries and the standard one six.
Menu ExportMenu(bool alternative) {
  Menu m = NewMenu();
  // With the common entries below, the alternative menu lists AES-31 twice (33926 and 34326) and
  // OMF twice (33978 and 34328). They are separate commands, so the numbers must not be merged
  // because the captions look alike.
  if (alternative) m->Add(u"OpenTL", 33906).Add(u"AES-31", 33926).Add(u"QN4", 33935).Add(u"OMF", 33978);
  // QN4 keeps the number 33935 in both variants. It is added here separately because its caption
  // has a mnemonic in this menu and its place differs.
  if (!alternative) m->Add(u"&QN4", 33935);
  m->Add(u"AES-31 Project", 34326)
      .Add(u"&OMF Project", 34328)
      .Add(u"&MT Project", ID_EXPORT_MT)
      .Add(u"&Audio Tracks/Clips", 33981)
      .Add(u"&Video File", 33986);
  return m;
}

// The variant changes nothing at this level; it is only passed on to the import and export popups.
// Both File menus therefore have the same entries at the same positions, with the recent-file
// entry at position 13 counted from 0, separators included.
Menu FileMenu(bool alternative) {
  Menu m = NewMenu();
  m->Add(u"&New", ID_FILE_NEW)
      .Add(u"&Open...", ID_FILE_OPEN)
      .Add(u"&Save", ID_FILE_SAVE)
      .Add(u"Save &as...", ID_FILE_SAVE_AS)
      .AddSeparator()
      .AddPopup(u"&Import", ImportMenu(alternative))
      .AddPopup(u"&Export", ExportMenu(alternative))
      .AddSeparator()
      .Add(u"&Media and Project Management", 33900)
      .Add(u"Rescan Media", 34280)
      .Add(u"Archive &Project To Folder", 34276)
      .Add(u"Localize Audio", 34324)
      .AddSeparator()
      // The recent-file list's place: the frame lists the entries here as the menu opens.
      .Add(u"Recent File List", ID_FILE_MRU_FILE1, MF_GRAYED)
      .AddSeparator()
      .Add(u"&Hide", 284)
      .Add(u"E&xit", ID_APP_EXIT);
  return m;
}

// Command 33862 is captioned "Insert" in one variant and "Razor On" in the other. The number is
// what a handler receives, so the caption alone doesn't tell it which menu was used.
Menu EditModeMenu(bool alternative) {
  Menu m = NewMenu();
  m->Add(u"Normal", 33861).Add(alternative ? u"Insert" : u"Razor On", 33862).Add(u"Drag", 33863);
  return m;
}

// Built in three parts: undo and clipboard entries common to both variants, a clip-editing list
// that depends on the variant, and a common tail of popups and toggles. The two middle lists share
// many command numbers under different captions, for example 32784 as "Top Clips" or "Erase Head".
Menu EditMenu(bool alternative) {
  Menu range = NewMenu();
  range->Add(u"Inclusive", 34288).Add(u"Intersecting", 34289);
  Menu m = NewMenu();
  // The text after the tab only shows a shortcut to the user. The key itself works through
  // kCommonKeys, where Ctrl+Z is bound to 57643, so changing a shortcut means changing the caption
  // and the table together.
  m->Add(u"&Undo\tCtrl+Z", 57643).Add(u"&Redo\tCtrl+Y", 57644).AddSeparator();
  m->Add(u"Cu&t\tCtrl+X", 57635).Add(u"&Copy\tCtrl+C", 57634).Add(u"&Paste\tCtrl+V", 57637);
  // Number 32819 reads "Split 'n Pick" here and "Cut Tail" in the other branch, so compare
  // numbers, not captions, when moving entries between the two. The dissolve and fade entries
  // 32788, 33909 and 33911 are repeated in the Dissolves menu of both bars.
  if (alternative) {
    m->Add(u"Delete\tDel", 32815)
        .Add(u"&Top Clips\t[", 32784)
        .Add(u"T&ail Clips\t]", 32785)
        .Add(u"UnTop Clips\t{", 32786)
        .Add(u"UnTail CLips\t}", 32787)
        .Add(u"Rotate\t|", 32818)
        .Add(u"&Split Clips\tCtrl+S", 32791)
        .Add(u"Split 'n Pick", 32819)
        .Add(u"Rename", 32817)
        .Add(u"Set Gain", 33897)
        .Add(u"Set Colour", 33871)
        .AddSeparator()
        .Add(u"Mute", 32814)
        .Add(u"&Auto Dissolve\tCtrl+D", 32788)
        .Add(u"Insert &In-fade", 33909)
        .Add(u"Insert &Out-fade", 33911)
        .Add(u"Paste Fill", 33865)
        .Add(u"Group Selected", 32789)
        .Add(u"UnGroup Clip", 32807)
        .Add(u"Exit Grouped Clip\tCtrl+Tab", 32804)
        .Add(u"Mark Locator", 33932);
  } else {
    // The standard list leaves out the group entries, yet Ctrl+Tab still gives 32804 with this
    // menu, because the key is in the table both variants use. Removing a menu entry does not
    // disable its key.
    m->Add(u"&Erase\tDel", 32815)
        .Add(u"Erase Head\t[", 32784)
        .Add(u"Erase Tail\t]", 32785)
        .Add(u"Restore Head\t{", 32786)
        .Add(u"Restore Tail\t}", 32787)
        .Add(u"Rotate\t|", 32818)
        .Add(u"&Split Clips\tCtrl+S", 32791)
        .Add(u"Cut Tail", 32819)
        .Add(u"Rename", 32817)
        .Add(u"Clip Level", 33897)
        .Add(u"Set Colour", 33871)
        .Add(u"Set Sync Point", 33902)
        .AddSeparator()
        .Add(u"Flip Fields (Orvix Pro)", 34258)
        .Add(u"Switch Alternate Lines", 34269)
        .Add(u"Resync to recorded time", 34264)
        .Add(u"Space Clips evenly", 34281)
        .Add(u"Cleave Multi-Channel Clips", 34291)
        .Add(u"Remove Hidden Clips", 34292);
  }
  // Only the caption of 32809 depends on the variant; the three numbers are the same in both
  // menus.
  Menu style = NewMenu();
  style->Add(alternative ? u"Select Mode" : u"Edit style editing", 32809)
      .Add(u"&Group style editing", 32782)
      .Add(u"&Speed style editing", 32783);
  Menu jump = NewMenu();
  jump->Add(u"All Events", 33841).Add(u"Skip clips", 33842).Add(u"Skip Marks", 33843);
  // The tail starts with its own separator since neither branch above ends with one. Adding a
  // separator at the end of a branch would give two in a row.
  m->AddSeparator()
      .AddPopup(u"Edit Mode", EditModeMenu(alternative))
      .AddPopup(u"Range Selection", range)
      .AddPopup(u"Edit Style", style)
      .Add(u"All Layers", 288)
      .Add(u"Snap Editing", 255)
      .AddPopup(u"Jump", jump);
  return m;
}

// Declared ahead because ViewMenu puts the macros popup inside itself, while the definition comes
// further down beside the other popups of the bar.
Menu MacrosMenu();

// Most entries are common, and several differ only in having a mnemonic. The variant changes the
// set in two places: the fixed play head is only in the alternative menu and the macros popup only
// in the standard one.
Menu ViewMenu(bool alternative) {
  Menu m = NewMenu();
  m->Add(u"&Video Dialog", ID_VIDEO_DIALOG).Add(u"Fullscreen Video", ID_FULLSCREEN_VIDEO).AddSeparator();
  m->Add(u"Display Layering", 33974);
  if (alternative) m->Add(u"Fixed Playhead", 33968);
  m->Add(u"Sort Video Locators", 34286).Add(u"Software &Keyboard", 286);
  m->Add(alternative ? u"Project Overview" : u"&Project Overview", 33919);
  m->AddSeparator()
      .Add(u"Locators", 33840)
      .Add(alternative ? u"Clip Details" : u"&Clip Details", 33873)
      .Add(u"Bars and Beats Setup", 33903);
  // The numbers follow no order matching the list: the 35 mm and 16 mm entries are 34295 and 34296
  // but stand below 34297 to 34300. The position in the popup can't be used to work out the
  // command.
  Menu scale = NewMenu();
  scale->Add(u"Hours/Min/Sec/Frame", 34297)
      .Add(u"Hours/Min/Sec/Frame/SubFrame", 34298)
      .Add(u"Hours/Min/Sec/Frame/SubFrame/Samples", 34299)
      .Add(u"Bars and Beats", 34300)
      .Add(u"Feet, Frames - 35 mm", 34295)
      .Add(u"Feet, Frames - 16 mm", 34296)
      .Add(u"Hours, Feet, Frames - 35 mm", 34301)
      .Add(u"Hours, Feet, Frames - 16 mm", 34302);
  m->AddSeparator().AddPopup(u"TimeScale", scale);
  m->AddSeparator().Add(u"Undo History", 276).Add(u"Background Tasks", 34303);
  m->Add(alternative ? u"Statistics" : u"&Statistics", 33864)
      .Add(u"Project &Name Display", 34252)
      .Add(u"Clip Info Display", 34265)
      .Add(alternative ? u"Quick Import List" : u"&Quick Import List", 33901);
  // The alternative bar carries Macros as a popup of its own, so adding it here as well would show
  // it twice. Each bar ends up with exactly one macros popup.
  if (!alternative) m->AddPopup(u"&Macros", MacrosMenu());
  // The diagnostics popup is the same in both variants and is added last, after the optional
  // macros popup. Its position in the View menu therefore depends on the variant.
  Menu diagnostics = NewMenu();
  diagnostics->Add(u"View Permanent &Log", 32810)
      .Add(u"M_JPEG Compression", 34256)
      .AddSeparator()
      .Add(u"Fader Levels", 33938)
      .Add(u"Effect Paramters", 33937)
      .Add(u"Software Mixer", 33982)
      .AddSeparator()
      .Add(u"Load Automation", 33939)
      .Add(u"Save Automation", 33940)
      .AddSeparator()
      .Add(u"Profiling", 33913)
      .Add(u"IO Status", 33914)
      .Add(u"Input Check", 33915)
      .Add(u"Memory Usage", 33916)
      .Add(u"Playback Stats", 33917)
      .Add(u"DSP Load", 33918);
  m->AddPopup(u"Diagnostics", diagnostics);
  return m;
}

// The entries down to the record popup are common to both variants. The alternative menu then
// gains a further section for deleting, grouping and selecting tracks and for the number of tracks
// shown.
Menu TracksMenu(bool alternative) {
  Menu m = NewMenu();
  m->Add(u"Add &Track", ID_ADD_TRACK)
      .Add(u"Add &Clip", ID_ADD_CLIP)
      .AddSeparator()
      .Add(u"&Mute Tracks", 287)
      .Add(u"&Solo Tracks", 32821)
      .Add(u"&Arm Tracks", 295)
      .Add(u"Re&name Track", 32820)
      .Add(u"Set &Record Seced Name", ID_SET_RECORD_SEED_NAME)
      .Add(u"Add 4 Tracks", 34282)
      .Add(u"Join Split", 34293)
      .AddSeparator()
      .Add(u"&Mixer Routing", 32797)
      .Add(u"Track Arming", 33875);
  Menu effects = NewMenu();
  effects->Add(u"Add Filter", 33856).Add(u"Edit Filter", 33857).Add(u"Remove Filter", 33858);
  m->AddPopup(u"Track Effects", effects);
  // The separators divide the popup into three groups: what is heard (33877 to 33880), what starts
  // a take (33885, 33883, 33884) and the settings of a threshold take. The numbers of the last two
  // groups interleave, so a range test such as 33883 to 33888 would mix modes with settings.
  Menu record = NewMenu();
  record->Add(u"Input", 33877)
      .Add(u"Sync", 33878)
      .Add(u"Mix", 33879)
      .Add(u"Play", 33880)
      .AddSeparator()
      .Add(u"Manual", 33885)
      .Add(u"Punch In/Out", 33883)
      .Add(u"Threshold", 33884)
      .AddSeparator()
      .Add(u"Threshold Level In", 33887)
      .Add(u"Threshold Level Out", 33889)
      .Add(u"Threshold Lead In", 33888)
      .Add(u"Threshold Tail Out", 33891);
  m->AddSeparator().AddPopup(u"Record", record);
  if (alternative) {
    // The numbers rise with the track count only up to 32 tracks: 33848 is 2 and 33853 is 32, but
    // 33854 is all tracks and 33855 is 64. A handler can't derive the count from the offset alone
    // at the end of the range.
    Menu shown = NewMenu();
    shown->Add(u"2 tracks", 33848)
        .Add(u"4 tracks", 33849)
        .Add(u"8 tracks", 33850)
        .Add(u"16 tracks", 33851)
        .Add(u"24 tracks", 33852)
        .Add(u"32 tracks", 33853)
        .Add(u"64 tracks", 33855)
        .Add(u"All tracks", 33854);
    m->AddSeparator()
        .Add(u"Delete Tracks", 32806)
        .Add(u"Group Tracks", 33895)
        .Add(u"UnGroup Tracks", 33896)
        .Add(u"Select All Viewed Tracks", 34273)
        .AddPopup(u"Show", shown);
  }
  return m;
}

/// Sub-menus 5, 6 and 7 are the Assign menus the dissolve presets are listed in.
Menu DissolvesMenu() {
  // Makes a new popup on each call, holding only the linear default. The three defaults share a
  // caption but have the numbers 59000, 59300 and 59600, so a choice tells which of the three
  // fades it is for.
  const auto assign = [](int defaultId) {
    Menu a = NewMenu();
    a->Add(u"Default(Linear)", defaultId);
    return a;
  };
  // The four commands and the separator take positions 0 to 4, which is what puts the Assign
  // popups at 5, 6 and 7. Inserting anything above them moves the popups and breaks code that
  // finds them by position.
  Menu m = NewMenu();
  m->Add(u"&Auto Dissolve\tCtrl+D", 32788)
      .Add(u"Insert &In-fade", 33909)
      .Add(u"Insert &Out-fade", 33911)
      .Add(u"&Edit Dissolve", 33866)
      .AddSeparator()
      .AddPopup(u"Assign Auto X-Fade", assign(59000))
      .AddPopup(u"Assign Auto In-Fade", assign(59300))
      .AddPopup(u"Assign Auto Out-Fade", assign(59600));
  return m;
}

// Takes no variant, so both bars offer the same commands; only the position of this popup on the
// bar differs.
Menu ProcessMenu() {
  Menu profiles = NewMenu();
  profiles->Add(u"&All Clips", 251).Add(u"&Selected Clips", 252);
  Menu m = NewMenu();
  m->AddPopup(u"Regenerate Profiles", profiles)
      .Add(u"&Sample Rate Convert", 33941)
      .Add(u"&Frame Rate Convert", 33985)
      .Add(u"&Normalise Clips", 33977)
      .AddSeparator()
      .Add(u"Encode Video to DV", 34249)
      .Add(u"Encode Video To MJpeg", 34254)
      .Add(u"Encode Video To 2:1 Lossless", 34275)
      .Add(u"Decode Video To Uncompressed", 34271)
      .Add(u"Offset Video by 1 field", 34272);
  return m;
}

// Used by the alternative bar only. The nudge and move keys shown in the captions are in
// kCommonKeys, so they give the same commands under the standard bar, which has no such popup.
Menu TransportMenu() {
  Menu m = NewMenu();
  m->Add(u"Play/Stop", 33988)
      .Add(u"Fast Forward", 33989)
      .Add(u"Fast Forward X4", 33994)
      .Add(u"Half Speed", 33992)
      .Add(u"Reverse", 33991)
      .Add(u"Reverse HalfSpeed", 33993)
      .Add(u"Fast Reverse", 33990)
      .Add(u"Reverse X4", 33996)
      .Add(u"Record", 33995)
      .Add(u"Swap Direction", 33997)
      .Add(u"Preroll", 33998)
      .AddSeparator()
      .Add(u"Nudge Left\t,", 33999)
      .Add(u"Nudge Right\t.", 34000)
      .Add(u"Move Left\t<", 34001)
      .Add(u"Move Right\t>", 34002)
      .AddSeparator()
      .Add(u"Stereo Mixdown", 33975);
  return m;
}

// Called from two places: ViewMenu for the standard variant and MakeMainFrameMenu for the
// alternative one. A change here reaches both bars.
Menu MacrosMenu() {
  Menu m = NewMenu();
  m->Add(u"&Record", 32822).Add(u"&Stop", 32823).Add(u"&Play", 32825).AddSeparator();
  m->Add(u"&Add/Remove", 32826).Add(u"&Edit", 33927).Add(u"&New", 33928).Add(u"Macro Toolbox", 258);
  return m;
}

// The variant changes only the caption of the About entry. The developer commands are decided when
// the menu is built, so a later change in what Wanted returns doesn't alter a menu that already
// exists.
Menu HelpMenu(bool alternative) {
  Menu testStuff = NewMenu();
  testStuff->Add(u"Cache Status", 33943)
      .Add(u"Jogging Times", 34063)
      .Add(u"Vuveveduvide", 34246)
      .Add(u"Pemrick", 34245);
  Menu m = NewMenu();
  m->Add(alternative ? u"&About Quillon..." : u"&About...", ID_APP_ABOUT)
      .AddSeparator()
      .Add(u"Debug", 34267)
      .AddPopup(u"Test Stuff", testStuff);
  // The developer commands, with "-PEMRICK" on the command line.
  if (DeveloperCommands::Wanted()) {
    // The number of each entry is the first developer command plus its index, so index 3 becomes
    // kFirstCommand + 3 with a caption starting "3: ". Subtracting kFirstCommand gives the index
    // back, and the kCount numbers from there on must stay free of other commands.
    for (int i = 0; i < DeveloperCommands::kCount; ++i) {
      const std::string text = std::to_string(i) + ": " + DeveloperCommands::Name(i);
      // The UTF-16 string is a temporary that lives until the end of this statement, so its
      // pointer must not be used after the call.
      m->Add(plat::Utf8ToUtf16(text).c_str(), DeveloperCommands::kFirstCommand + i);
    }
  }
  return m;
}

}  // namespace

// Builds a complete new menu tree on every call and keeps no reference to it. The resource number
// selects the variant once, and every popup builder that differs receives it as a flag.
std::shared_ptr<MenuResource> MakeMainFrameMenu(int resource) {
  // Any number other than the two known ones gives a null pointer, not an empty menu, so a caller
  // passing a number from elsewhere has to test the result.
  if (resource != kStandardMenu && resource != kAlternativeMenu) return nullptr;
  const bool alternative = resource == kAlternativeMenu;
  Menu adr = NewMenu();
  adr->Add(alternative ? u"ADR List" : u"ADR &List", 34234)
      .Add(alternative ? u"ADR Display" : u"ADR &Display", 34237)
      .Add(alternative ? u"ADR Preferences" : u"ADR &Preferences", 34235);
  // The separators divide the commands into the rack and the lock, the ways to master or chase,
  // the three settings of timecode master switching (34261 to 34263), and the console set-up. Only
  // the caption of the rack entry depends on the variant.
  Menu machines = NewMenu();
  machines->Add(alternative ? u"Halvan Machine &Rack" : u"View Halvan &Rack", ID_VIEW_RACK)
      .Add(u"&Lock", 34242)
      .AddSeparator()
      .Add(u"9-pin Master => VTR", 34260)
      .Add(u"9-pin &Master", 296)
      .Add(u"9-pin &Slave", 297)
      .Add(u"L&TC Chase", 34239)
      .Add(u"Midi Slave (MTC Chase)", 34268)
      .AddSeparator()
      .Add(u"Disabled", 34261)
      .Add(u"Enabled", 34262)
      .Add(u"VTR Mode", 34263)
      .AddSeparator()
      .Add(u"Setup Kelso", 299);
  Menu bar = NewMenu();
  // The order of the calls is the order on the bar. These five popups have positions 0 to 4 in
  // both variants.
  bar->AddPopup(u"&File", FileMenu(alternative))
      .AddPopup(u"&Edit", EditMenu(alternative))
      .AddPopup(u"&View", ViewMenu(alternative))
      .AddPopup(u"&Tracks", TracksMenu(alternative))
      .AddPopup(u"&Dissolves", DissolvesMenu());
  // The two extra popups move everything after them: Process is at position 5 on the standard bar
  // and 7 on the alternative one, Help at 9 and 11. Code that finds a popup by position has to
  // allow for the variant.
  if (alternative) bar->AddPopup(u"T&ransport", TransportMenu()).AddPopup(u"&Macros", MacrosMenu());
  // "&Setup": the preference sheet of this menu bar.
  Menu setup = NewMenu();
  // General Preferences is the one entry here whose number depends on the variant, 32798 or 289.
  // Both numbers have the same text in the string table, so the status line reads alike for
  // either.
  setup->Add(u"&Hardware", 32796)
      .Add(u"&General Preferences", alternative ? 32798 : 289)
      .Add(u"Global Setup...", 34412)
      .Add(u"Scrollers", 34294)
      .AddSeparator()
      .Add(u"Current &Project", ID_PROJECT_SETUP)
      .Add(u"Nudge Size", ID_NUDGE_SIZE)
      .Add(u"PreRoll Size", ID_PREROLL_SIZE)
      .AddSeparator()
      .Add(u"Decklink output  flip field order", 34250)
      .Add(u"Vuzedev Enable", 34270);
  bar->AddPopup(u"&Process", ProcessMenu())
      .AddPopup(u"&Setup", setup)
      .AddPopup(u"&ADR", adr)
      .AddPopup(u"Machine &Control", machines)
      .AddPopup(u"&Help", HelpMenu(alternative));
  return bar;
}

// Builds both bars at once, whichever is going to be used. It has to run after the command line
// has been read, since HelpMenu asks DeveloperCommands::Wanted while the menus are being built.
void RegisterMainFrameMenus() {
  RegisterMenuResource(kStandardMenu, MakeMainFrameMenu(kStandardMenu));
  RegisterMenuResource(kAlternativeMenu, MakeMainFrameMenu(kAlternativeMenu));
}

namespace {

// The braces hold the virtual key, the Ctrl, Shift and Alt flags, the character and the command,
// in that order. A character of 0 marks an entry that is matched by virtual key. All flags are
// false here, so such a key counts only without modifiers: Key('1') doesn't answer to Shift+1.
constexpr Accelerator Key(int vk, int command) { return {vk, false, false, false, 0, command}; }
// The letter keys are written as capitals because the Windows virtual-key codes of letters equal
// the capital letters. Ctrl('S') therefore matches whatever the state of Caps Lock, but not with
// Shift also held.
constexpr Accelerator Ctrl(int vk, int command) { return {vk, true, false, false, 0, command}; }
// The flag keeps Shift+Delete (57635, cut) apart from plain Delete (32815, erase), which use the
// same virtual key.
constexpr Accelerator Shift(int vk, int command) { return {vk, false, true, false, 0, command}; }
// Used for Alt+1 to Alt+8 and for Alt+Backspace, a second key for undo beside Ctrl+Z.
constexpr Accelerator Alt(int vk, int command) { return {vk, false, false, true, 0, command}; }
// The commands for Ctrl+Shift+1 to 8 don't follow the digits: 3 gives 34047, 4 gives 34045, 5
// gives 34046 and 6 gives 34048. Replacing the table rows with a formula would send some digits to
// the wrong command.
constexpr Accelerator CtrlShift(int vk, int command) { return {vk, true, true, false, 0, command}; }
/// A typed character (Shift is whatever typed it); `ctrl` and `alt` as given.
constexpr Accelerator Char(char16_t c, int command, bool ctrl = false, bool alt = false) {
  // The virtual key is 0 and the Shift flag stays false, but FindAccelerator compares neither for
  // an entry with a character. On a US keyboard Shift+1 types '!' and so gives 34014; on another
  // layout the binding follows the character and not the key. The Shift+digit commands are out of
  // order too, with '@' at 34011 and '#' at 34015.
  return {0, ctrl, false, alt, c, command};
}

// The keys of both tables; table 128 adds Alt+grave accent.
constexpr Accelerator kCommonKeys[] = {
    Key(VK_ESCAPE, 34070),    Ctrl(VK_SPACE, 32774),
    Ctrl('X', 57635),         Shift(VK_DELETE, 57635),  Ctrl('C', 57634),      Ctrl(VK_INSERT, 57634),
    Ctrl('V', 57637),         Shift(VK_INSERT, 57637),  Key(VK_DELETE, 32815), Char(u'[', 32784),
    Char(u']', 32785),        Char(u'{', 32786),        Char(u'}', 32787),     Char(u'|', 32818),
    Ctrl('S', 32791),         Char(u'\\', 32791),       Ctrl('Z', 57643),      Alt(VK_BACK, 57643),
    Ctrl('Y', 57644),         Ctrl('D', 32788),         Ctrl(VK_TAB, 32804),   Char(u',', 33999),
    Char(u'.', 34000),        Char(u'<', 34001),        Char(u'>', 34002),
    // Track selection: 1 to 8, Shift+1 to Shift+8 (typed as their characters), the grave accent.
    Key('1', 34003),          Key('2', 34004),          Key('3', 34005),       Key('4', 34006),
    Key('5', 34007),          Key('6', 34008),          Key('7', 34009),       Key('8', 34010),
    Char(u'!', 34014),        Char(u'@', 34011),        Char(u'#', 34015),     Char(u'$', 34016),
    Char(u'%', 34017),        Char(u'^', 34018),        Char(u'&', 34012),     Char(u'*', 34013),
    Char(u'`', 34069),
    // Arming: Alt+1 to Alt+8, Alt+Shift+1 to Alt+Shift+8.
    Alt('1', 34019),          Alt('2', 34020),          Alt('3', 34021),       Alt('4', 34022),
    Alt('5', 34023),          Alt('6', 34024),          Alt('7', 34025),       Alt('8', 34026),
    Char(u'!', 34027, false, true), Char(u'@', 34028, false, true), Char(u'#', 34029, false, true),
    Char(u'$', 34030, false, true), Char(u'%', 34031, false, true), Char(u'^', 34032, false, true),
    Char(u'&', 34033, false, true), Char(u'*', 34034, false, true),
    // Scrollers: Ctrl+1 to Ctrl+8, Ctrl+Shift+1 to Ctrl+Shift+8, Ctrl+grave accent.
    Ctrl('1', 34035),         Ctrl('2', 34036),         Ctrl('3', 34037),      Ctrl('4', 34038),
    Ctrl('5', 34039),         Ctrl('6', 34040),         Ctrl('7', 34041),      Ctrl('8', 34042),
    CtrlShift('1', 34043),    CtrlShift('2', 34044),    CtrlShift('3', 34047), CtrlShift('4', 34045),
    CtrlShift('5', 34046),    CtrlShift('6', 34048),    CtrlShift('7', 34049), CtrlShift('8', 34050),
    Char(u'`', 34068, true),
    // Macros: Ctrl+F1 to Ctrl+F12.
    Ctrl(VK_F1, 32827),       Ctrl(VK_F1 + 1, 32828),   Ctrl(VK_F1 + 2, 32829),  Ctrl(VK_F1 + 3, 32830),
    Ctrl(VK_F1 + 4, 32831),   Ctrl(VK_F1 + 5, 32832),   Ctrl(VK_F1 + 6, 32833),  Ctrl(VK_F1 + 7, 32834),
    Ctrl(VK_F1 + 8, 32835),   Ctrl(VK_F1 + 9, 32836),   Ctrl(VK_F1 + 10, 32837), Ctrl(VK_F1 + 11, 32838),
    // Frame steps and play speed, the diagnostics key, the keys that do nothing.
    Char(u',', 34127, true),  Char(u'.', 34128, true),  Char(u';', 34065),     Char(u'\'', 34066),
    Key(VK_ADD, 34057),       Key(VK_SUBTRACT, 34058),
};

// Copies the common keys into an array one element longer and puts the extra key in the last
// place. Keys added to kCommonKeys thus reach both variants without a second list to maintain.
std::array<Accelerator, std::size(kCommonKeys) + 1> StandardTable() {
  std::array<Accelerator, std::size(kCommonKeys) + 1> table{};
  std::copy(std::begin(kCommonKeys), std::end(kCommonKeys), table.begin());
  // The size allows for exactly one extra entry; a second needs a larger array and an index
  // instead of back(). The grave accent is already bound twice in the common keys, plain (34069)
  // and with Ctrl (34068), and the Alt flag keeps this entry distinct from both.
  table.back() = Char(u'`', 34248, false, true);
  return table;
}

// Built once at start-up and kept for the program's life, so the spans AcceleratorTable hands out
// stay valid. It is filled by a function call, so code that runs during the static initialisation
// of other units should not rely on it.
const auto kStandardKeys = StandardTable();

}  // namespace

// Returns a view of a static table, so nothing is copied and the caller owns nothing. An unknown
// resource gives an empty span, which FindAccelerator searches without a match.
std::span<const Accelerator> AcceleratorTable(int resource) {
  if (resource == kStandardMenu) return kStandardKeys;
  if (resource == kAlternativeMenu) return kCommonKeys;
  return {};
}

// Takes the key both as a virtual key and as the character it typed, since an entry may be matched
// either way. The caller must pass the modifiers as they were when the key was pressed. For
// example, virtual key '1' with Alt and Shift and the character '!' skips Alt('1') because of
// Shift and finds Char('!') with Alt, command 34027.
int FindAccelerator(int resource, int virtualKey, bool ctrl, bool shift, bool alt, char16_t character) {
  // The first matching entry wins, so an entry whose key and modifiers repeat an earlier one would
  // never be reached.
  for (const Accelerator& a : AcceleratorTable(resource)) {
    if (a.character != 0) {
      // Shift is left out on purpose because it is already part of the character: '{' needs Shift
      // on a US keyboard, and comparing with the stored false would reject it. Ctrl and Alt must
      // still match exactly, which separates ',' (33999) from Ctrl+',' (34127). A caller with no
      // character passes 0, which matches no entry of this kind.
      if (character == a.character && ctrl == a.ctrl && alt == a.alt) return a.command;
    } else if (virtualKey == a.virtualKey && ctrl == a.ctrl && shift == a.shift && alt == a.alt) {
      return a.command;
    }
  }
  // Zero means that no command is bound, so 0 can't be used as a command number in the tables.
  return 0;
}

namespace {

// The map is made on the first call and lives until the program ends. Each text has two parts
// divided by a line feed: a sentence for the help line and then a short name. Keys must be unique,
// because the map keeps the first of two equal ones and silently drops the other. It also holds
// commands that the menus here don't offer, such as 32773 and 62301.
const std::map<int, const char16_t*>& Strings() {
  static const std::map<int, const char16_t*> table = {
      {ID_FILE_NEW, u"Start a new project\nNew"},
      {ID_FILE_OPEN, u"Open a project\nOpen"},
      {ID_FILE_SAVE, u"Save the project\nSave"},
      {ID_FILE_SAVE_AS, u"Save the project under a new name\nSave As"},
      {284, u"Hide the program's windows\nHide"},
      {ID_APP_EXIT, u"Quit the program, asking to save the project\nExit"},
      {ID_APP_ABOUT, u"Show the program's version and the versions of its engines\nAbout"},
      {ID_VIDEO_DIALOG, u"Show or hide the video windows\nVideo Dialog"},
      {ID_FULLSCREEN_VIDEO, u"Show the picture over the whole window\nFullscreen Video"},
      {ID_SET_RECORD_SEED_NAME, u"Name the files recorded on the selected tracks\nRecord Seed Name"},
      {32773, u"Play forwards\nPlay"},
      {32775, u"Play backwards\nReverse Play"},
      {32774, u"Stop the transport\nStop"},
      {32780, u"Wind forwards\nFast Foward"},
      {32781, u"Wind backwards\nRewind"},
      {32813, u"Record on the armed tracks\nRecord"},
      {33988, u"Play, or stop when playing\nPlay/Stop"},
      {33989, u"Play at twice the speed\nFast Forward"},
      {33994, u"Play at four times the speed\nFast Forward X4"},
      {33992, u"Play at half the speed\nHalf Speed"},
      {33991, u"Play backwards\nReverse"},
      {33993, u"Play backwards at half the speed\nReverse HalfSpeed"},
      {33990, u"Play backwards at twice the speed\nFast Reverse"},
      {33996, u"Play backwards at four times the speed\nReverse X4"},
      {33995, u"Record on the armed tracks\nRecord"},
      {33997, u"Play the other way\nSwap Direction"},
      {33998, u"Play from the pre-roll point\nPreroll"},
      {33999, u"Move the play head back by the nudge size\nNudge Left"},
      {34000, u"Move the play head on by the nudge size\nNudge Right"},
      {34001, u"Move the selected clips back by the nudge size\nMove Left"},
      {34002, u"Move the selected clips on by the nudge size\nMove Right"},
      {34070, u"Leave what is being done\nEscape"},
      {57635, u"Cut the selected clips to the clipboard\nCut"},
      {57634, u"Copy the selected clips to the clipboard\nCopy"},
      {57637, u"Paste the clipboard at the play head\nPaste"},
      {32815, u"Erase the selected clips\nErase"},
      {32784, u"Erase the head of the clips at the play head\nErase Head"},
      {32785, u"Erase the tail of the clips at the play head\nErase Tail"},
      {32786, u"Restore the head of the selected clips\nRestore Head"},
      {32787, u"Restore the tail of the selected clips\nRestore Tail"},
      {32818, u"Rotate the selected clips\nRotate"},
      {32791, u"Split the clips at the play head\nSplit Clips"},
      {32819, u"Cut the tail of the clips at the play head\nCut Tail"},
      {32817, u"Rename the selected clip\nRename"},
      {33897, u"Set the level of the selected clips\nClip Level"},
      {33902, u"Set the sync point of the selected clips\nSet Sync Point"},
      {34258, u"Swap the fields of the selected video clips\nFlip Fields"},
      {34269, u"Swap the alternate lines of the selected video clips\nSwitch Alternate Lines"},
      {34264, u"Move the selected clips back to their recorded time\nResync"},
      {34281, u"Space the selected clips evenly\nSpace Clips"},
      {34291, u"Cleave the selected multi-channel clips\nCleave Clips"},
      {34292, u"Remove the clips that cannot be seen\nRemove Hidden Clips"},
      {57643, u"Undo the last change\nUndo"},
      {57644, u"Redo the change undone last\nRedo"},
      {33861, u"Edit without moving other clips\nNormal"},
      {33862, u"Cut clips where they are clicked\nRazor"},
      {33863, u"Drag clips with the mouse\nDrag"},
      {34288, u"Take the clips wholly inside the range\nInclusive"},
      {34289, u"Take the clips the range touches\nIntersecting"},
      {32814, u"Mute the selected clips\nMute"},
      {32788, u"Add a dissolve at the play head\nAuto Dissolve"},
      {33909, u"Add a fade in to the selected clips\nIn-fade"},
      {33911, u"Add a fade out to the selected clips\nOut-fade"},
      {33866, u"Edit the curve of the dissolve at the play head\nEdit Dissolve"},
      {33856, u"Adds a filter to the track\nAdd Filter"},
      {33857, u"Edits the filter on the first selected track\nEdit Filter"},
      {33858, u"Removes the filter effects from all selected tracks\nRemove Filter"},
      {59000, u"Fade with the straight curve\nDefault(Linear)"},
      {59300, u"Fade with the straight curve\nDefault(Linear)"},
      {59600, u"Fade with the straight curve\nDefault(Linear)"},
      {33865, u"Paste the clipboard to fill the range\nPaste Fill"},
      {32789, u"Group the selected clips\nGroup"},
      {32807, u"Ungroup the selected group clip\nUngroup"},
      {32804, u"Leave the grouped clip being edited\nExit Grouped Clip"},
      {33932, u"Add a locator at the play head\nMark Locator"},
      {ID_ADD_TRACK, u"Add a track to the project\nAdd Track"},
      {ID_ADD_CLIP, u"Add a media file as a clip\nAdd Clip"},
      {ID_VIEW_RACK, u"Show the machine-control rack, or send it to the back\nRack"},
      {33974, u"Show the layers of the clips\nDisplay Layering"},
      {33968, u"Keep the play head in the middle of the view\nFixed Playhead"},
      {286, u"Show the on-screen keyboard\nSoftware Keyboard"},
      {34286, u"Sort the video locators by time\nSort Video Locators"},
      {34234, u"Show or hide the ADR list\nADR List"},
      {34237, u"Show or hide the ADR cue display\nADR Display"},
      {34235, u"Show or hide the ADR preferences\nADR Preferences"},
      {33840, u"Show the locator list\nLocators"},
      {33873, u"Show or hide the clip details\nClip Details"},
      {33903, u"Set the time signature used to display beats and bars\nBars and Beats Setup"},
      {32797, u"Route the tracks to the physical outputs\nMixer Routing"},
      {33875, u"Record the physical inputs onto tracks\nTrack Arming"},
      {287, u"Mute or unmute the selected tracks\nMute Tracks"},
      {32821, u"Solo or unsolo the selected tracks\nSolo Tracks"},
      {295, u"Arm or disarm the selected tracks\nArm Tracks"},
      {32820, u"Rename the selected track\nRename Track"},
      {32806, u"Delete the selected tracks\nDelete Tracks"},
      {33895, u"Group the selected tracks\nGroup Tracks"},
      {33896, u"Ungroup the selected tracks\nUngroup Tracks"},
      {34273, u"Select every track in view\nSelect All Viewed Tracks"},
      {34303, u"Show or close the list of background jobs\nBackground Tasks"},
      {33848, u"Show 2 tracks\n2 Tracks"},
      {33849, u"Show 4 tracks\n4 Tracks"},
      {33850, u"Show 8 tracks\n8 Tracks"},
      {33851, u"Show 16 tracks\n16 Tracks"},
      {33852, u"Show 24 tracks\n24 Tracks"},
      {33853, u"Show 32 tracks\n32 Tracks"},
      {33855, u"Show 64 tracks\n64 Tracks"},
      {33854, u"Show every track\nAll Tracks"},
      {34242, u"Lock to the master machine\nLock"},
      {34260, u"Master a VTR over 9-pin\n9-pin Master => VTR"},
      {296, u"Be the 9-pin master\n9-pin Master"},
      {297, u"Be a 9-pin slave at the project's frame rate\n9-pin Slave"},
      {34239, u"Chase incoming LTC\nLTC Chase"},
      {34268, u"Chase incoming MIDI timecode\nMidi Slave"},
      {34261, u"The timecode master does not switch\nTimecode Master Disabled"},
      {34262, u"The timecode master switches\nTimecode Master Enabled"},
      {34263, u"The timecode master follows the VTR\nTimecode Master VTR Mode"},
      {251, u"Build the waveform profiles of every clip again\nRegenerate All"},
      {252, u"Build the waveform profiles of the selected clips again\nRegenerate Selected"},
      {33941, u"Convert the sample rate of the selected clips\nSample Rate Convert"},
      {33985, u"Convert the frame rate of the selected clips\nFrame Rate Convert"},
      {33977, u"Normalise the level of the selected clips\nNormalise"},
      {34249, u"Encode the selected video clips to DV\nEncode to DV"},
      {34254, u"Encode the selected video clips to MJPEG\nEncode to MJPEG"},
      {34275, u"Encode the selected video clips losslessly\nEncode Lossless"},
      {34271, u"Decode the selected video clips to uncompressed pictures\nDecode"},
      {34272, u"Offset the selected video clips by one field\nOffset by a Field"},
      {33905, u"Import an OMF project\nImport OMF"},
      {34327, u"Import an AES-31 project\nImport AES-31"},
      {33908, u"Import an AES-31 project\nImport AES-31"},
      {34285, u"Import the tracks of another project\nImport Project"},
      {34255, u"Import a Thomson XML project\nImport Thomson XML"},
      {33904, u"Import an OpenTL project\nImport OpenTL"},
      {33936, u"Import a QN4 or QN3 edit list\nImport QN4/QN3"},
      {34326, u"Export the project as AES-31\nExport AES-31"},
      {34328, u"Export the project as OMF\nExport OMF"},
      {ID_IMPORT_MT, u"Import an MT project\nImport MT"},
      {ID_EXPORT_MT, u"Export the project as a new MT project\nExport MT"},
      {33981, u"Export the tracks, a range or the selected clips as audio files\nAudio Mixdown"},
      {33986, u"Export the picture to a video file\nExport Video"},
      {32822, u"Record the commands given as a macro\nRecord Macro"},
      {32826, u"Bind macro files to the quick macro keys Ctrl+F1 to Ctrl+F12\nMacro Management"},
      {33927, u"Edit a macro of the macros folder\nEdit Macro"},
      {33928, u"Write a new macro and put it on a free quick macro key\nNew Macro"},
      {258, u"Show or close the macros bar\nMacro Toolbox"},
      {276, u"Show or close the list of the project's undo points\nUndo History"},
      {33900, u"Manage the media devices, their folders and their projects\nMedia and Project Management"},
      {33906, u"Save the project as an OpenTL edit list with its audio\nExport OpenTL"},
      {33926, u"Save the project as an AES-31 edit list with its audio\nExport AES-31"},
      {33935, u"Save the project as a QN4 edit list with its audio\nExport QN4"},
      {34067, u"Import an AAF project\nImport AAF"},
      {33978, u"Export the project as OMF (see OMF Project)\nExport OMF"},
      {33983, u"Import audio from a CD\nCD Audio"},
      {33984, u"Import a video file as a clip\nImport Video File"},
      {34324, u"Copy the project's audio into its own media folders at its sample rate\nLocalize Audio"},
      {34276, u"Copy the project and all its media into a folder, with a log of the copy\nArchive Project"},
      {32810, u"Open the permanent log in the desktop's viewer\nView Permanent Log"},
      {34256, u"Set the quality of MJPEG recordings\nMJPEG Quality"},
      {33938, u"The faders of the VIR Uzuveva card\nFader Levels"},
      {33937, u"The effects of the VIR Uzuveva card\nEffect Parameters"},
      {32823, u"Stop recording or playing a macro\nStop Macro"},
      {32825, u"Play a macro file\nPlay Macro"},
      {33975, u"Record a stereo mix of the project\nStereo Mixdown"},
      {32809, u"Edit with the edit style\nEdit Style"},
      {32782, u"Edit grouped clips together\nGroup Style"},
      {32783, u"Edit the speed of clips\nSpeed Style"},
      {288, u"Edit every layer under the play head\nAll Layers"},
      {255, u"Snap edits to the nearest event\nSnap Editing"},
      {33841, u"Jump to every event\nAll Events"},
      {33842, u"Jump past the clips\nSkip Clips"},
      {33843, u"Jump past the marks\nSkip Marks"},
      {33846, u"Sets editor into loop mode\nLoop Mode"},
      {34297, u"Show times as hours, minutes, seconds and frames\nHMSF"},
      {34298, u"Show times with subframes\nHMSF Subframes"},
      {34299, u"Show times with subframes and samples\nHMSF Samples"},
      {289, u"Change the program's preferences\nGeneral Preferences"},
      {33839, u"Change the project's frame rate, sample rate and sample size\nCurrent Project"},
      {33860, u"Set how far the nudge commands move the play head and the clips\nNudge Size"},
      {33872, u"Set how far before the play head a pre-roll starts\nPreRoll Size"},
      {57616, u"Open this recent project\nRecent File"},
      {57617, u"Open this recent project\nRecent File"},
      {57618, u"Open this recent project\nRecent File"},
      {57619, u"Open this recent project\nRecent File"},
      {57620, u"Open this recent project\nRecent File"},
      {57621, u"Open this recent project\nRecent File"},
      {34294, u"Choose the tracks that show a scroller\nScrollers"},
      {299, u"Link projects to the remote mixing console\nSetup Kelso"},
      {32798, u"Change the program's preferences\nGeneral Preferences"},
      {34300, u"Show times as bars and beats\nBars and Beats"},
      {34295, u"Show times as feet and frames of 35 mm film\nFeet 35 mm"},
      {34296, u"Show times as feet and frames of 16 mm film\nFeet 16 mm"},
      {34301, u"Show times as hours, feet and frames of 35 mm film\nHours Feet 35 mm"},
      {34302, u"Show times as hours, feet and frames of 16 mm film\nHours Feet 16 mm"},
      {34282, u"Add up to four audio tracks (eight at most)\nAdd 4 Tracks"},
      {34293, u"Join the clips split at the play head\nJoin Split"},
      {33877, u"Hear the inputs\nInput"},
      {33878, u"Hear the inputs of armed tracks and play the others\nSync"},
      {33879, u"Hear the inputs mixed with the tracks\nMix"},
      {33880, u"Hear the tracks\nPlay"},
      {33885, u"Record when Record is pressed\nManual"},
      {33883, u"Record from the in point to the out point\nPunch In/Out"},
      {33884, u"Record when the input passes the threshold\nThreshold"},
      {33887, u"Set the level that starts a threshold take\nThreshold Level In"},
      {33889, u"Set the level that ends a threshold take\nThreshold Level Out"},
      {33888, u"Set how much is kept before a threshold take starts\nThreshold Lead In"},
      {33891, u"Set how long a threshold take runs on after the level falls\nThreshold Tail Out"},
      {33871, u"Colour the clips at the play head\nSet Colour"},
      {34280, u"Look up the media of every clip again\nRescan Media"},
      {62301, u"Show the project's folder in the file manager\nShow in Explorer"},
      {34127, u"Step a frame back, or play slower\nStep Back"},
      {34128, u"Step a frame on, or play faster\nStep On"},
      {1117, u"Slow the transport down to a stop\nRamp Down"},
      {33943, u"Show how much of each track its cache holds\nCache Status"},
      {34246, u"Show the video disk caches\nVuveveduvide"},
      {34267, u"Switch the program's debug flags\nDebug"},
      {33919, u"Show the whole project in a small window\nProject Overview"},
      {34063, u"Plot how jogging follows the play position\nJogging Times"},
      {33982, u"Move the software mixer's output levels\nSoftware Mixer"},
      {34245, u"Open the developer's test panel\nPemrick"},
      {34412, u"Change the console, auto-save and start-up settings\nGlobal Setup"},
      {32796, u"Choose the audio/video engine and its set-up\nHardware"},
      {32794, u"Configure the ASIO Sound Devices\nASIO"},
      {33864, u"Count the project's tracks and clips\nStatistics"},
      {34252, u"Show the project's name in a panel\nProject Name Display"},
      {34265, u"Show the clips under the play head in a panel\nClip Info Display"},
      {33901, u"Show the quick-import list\nQuick Import List"},
      {33939, u"Loads up the test automation\nLoad Automation"},
      {33940, u"Save the test Automation\nSave Automation"},
      {33913, u"Show the DSP card's buffer profiling\nProfiling"},
      {33914, u"Show the DSP card's input and output status\nIO Status"},
      {33915, u"Check the DSP card's digital inputs\nInput Check"},
      {33916, u"Show the DSP card's memory usage\nMemory Usage"},
      {33917, u"Show the DSP card's playback statistics\nPlayback Stats"},
      {33918, u"Show the DSP card's processing load\nDSP Load"},
      {34250, u"Flip the field order of the Decklink output\nFlip Field Order"},
      {34270, u"Switch the clip-box mode\nVuzedev Enable"},
      {33892, u"Lets me test smart undo\nSmart Undo Test"},
  };
  return table;
}

}  // namespace

// Returns the whole entry with both parts and the line feed between them, so a caller wanting only
// one part has to split it. The pointer is to a string literal and stays valid for the program's
// life. A command without an entry gives null.
const char16_t* CommandString(int id) {
  // Looked up with find because the map is const and the number may be unknown; operator[] would
  // not compile here, and at() would throw for a missing command.
  const auto it = Strings().find(id);
  return it == Strings().end() ? nullptr : it->second;
}

// Gives the part of the entry before the line feed: for 32815 that is "Erase the selected clips",
// without the name "Erase". The result is a copy that the caller owns.
std::u16string CommandHelpLine(int id) {
  const char16_t* text = CommandString(id);
  // This test has to come first, since making a string from a null pointer is undefined. An
  // unknown command gives an empty line, so the caller needs no check of its own.
  if (text == nullptr) return std::u16string();
  const std::u16string s(text);
  // For an entry without a line feed find returns npos, and substr then takes the whole text, so
  // such an entry is shown in full.
  return s.substr(0, s.find(u'\n'));
}
