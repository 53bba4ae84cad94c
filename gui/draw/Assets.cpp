#include "gui/draw/Assets.h"

#include <array>

namespace {

constexpr std::array kBitmaps = {kSkinBitmapId, kButtonBitmapId, kButtonDownBitmapId, kAboutBitmapId,
                                  kVideoFrameWaitBitmapId};
constexpr std::array kIcons = {kMainIconId};
constexpr std::array kSkins = {1, 2, 3};

constexpr std::array<std::string_view, 57> kSkinFiles = {
    "statusBar.gix",
    "fillerDialog.gix",
    "track info Bg.tga",
    "trackInfoArmOn.bmp",
    "trackInfoArmOnDn.bmp",
    "trackInfoArmOff.bmp",
    "trackInfoArmOffDn.bmp",
    "trackInfoSafeOn.bmp",
    "trackInfoSoloOn.bmp",
    "trackInfoSoloOnDn.bmp",
    "trackInfoSoloOff.bmp",
    "trackInfoSoloOffDn.bmp",
    "trackInfoMuteOn.bmp",
    "trackInfoMuteOnDn.bmp",
    "trackInfoMuteOff.bmp",
    "trackInfoMuteOffDn.bmp",
    "trackInfoSelectedOn.bmp",
    "trackInfoSelectedOnDn.bmp",
    "trackInfoSelectedOff.bmp",
    "trackInfoSelectedOffDn.bmp",
    "fillerRackOn.bmp",   // named by fillerDialog.gix
    "fillerRackOff.bmp",
    // the menu bar's background and caption buttons
    "menuBackground.bmp",
    "captionMinimise.bmp",
    "captionMinimiseDn.bmp",
    "captionExit.bmp",
    "captionExitDn.bmp",
    // the video panels' skins, their buttons' pictures and the empty locator slot
    "locatorDialog.gix",
    "timeCodeDialog.gix",
    "RavelTimeCodeDialog.gix",
    "controlsDialog.gix",
    "editMenu.gix",
    "RavelEditMenu.gix",
    "locatorNotUsed.bmp",
    "locatorNotUsed HD.bmp",
    "videoUp.bmp",
    "videoUpDn.bmp",
    "videoDown.bmp",
    "videoDownDn.bmp",
    "videoHome.bmp",
    "videoHomeDn.bmp",
    "videoEnd.bmp",
    "videoEndDn.bmp",
    "videoLeft.bmp",
    "videoLeftDn.bmp",
    "videoRight.bmp",
    "videoRightDn.bmp",
    "videoZoom.bmp",
    "videoZoomDn.bmp",
    "videoHead.bmp",
    "videoHeadDn.bmp",
    "videoLayers.bmp",
    "videoLayersDn.bmp",
    "videoEditClips.bmp",
    "videoEditClipsDn.bmp",
    "videoEditSync.bmp",
    "videoEditSyncDn.bmp",
};
constexpr std::array<std::string_view, 20> kSharedSkinFiles = {
    "Splash screen.bmp", "locatorUsed.bmp", "Lose Locator.tga", "RavelLogoDialog.gix",
    // the timeline's clip icons and link-group pictures
    "TapeModeIcon.bmp", "TapeModeIconRed.bmp", "EQIcon.bmp", "SRCIcon.bmp", "FRCIcon.bmp", "PhaseIcon.bmp",
    "chain_b.bmp", "chain_g.bmp", "chain_o.bmp", "chain_pi.bmp", "chain_pu.bmp", "chain_r.bmp", "chain_y.bmp",
    "link group top.bmp", "link group middle.bmp", "link group bottom.bmp"};
constexpr std::array<std::string_view, 41> kMachineSkinFiles = {
    "rack.gix", "NinePinMachine.gix", "NinePinMiniMachine.gix", "NinePinMachine24tracks.gix",
    "NinePinMachine48tracks.gix", "PatchMachine.gix", "LTCIn.gix", "LTCOut.gix", "MIDIMachine.gix", "Locate.gix",
    "AddMachine.gix", "ConfigureRack.gix", "MiniRack.gix", "portselect.gix", "DeleteMachine.gix", "rackName.gix",
    "SelectSlaveMachine.gix", "SelectDBMachine.gix", "AboutBox.gix", "MachineConfig.gix", "ArmingPresets.gix",
    "ArmingPresets48track.gix", "MidiArming.gix",
    // the pictures they name
    "dialog skin.bmp", "dialog skin2.bmp", "bottom panel.bmp", "mini rack back.bmp", "rack back.bmp",
    "faceplate back.bmp", "button up.bmp", "button down.bmp", "key up.bmp", "key down.bmp", "lamp red on.bmp",
    "lamp red off.bmp", "lamp green on.bmp", "lamp green off.bmp", "lamp amber on.bmp", "lamp amber off.bmp",
    "lamp blue on.bmp", "lamp blue off.bmp"};
constexpr std::array<std::string_view, 2> kPlaceholders = {"NoMedia.bmp", "MediaOffline.bmp"};

}  // namespace

QImage LoadNumberedBitmap(int id) { return QImage(QStringLiteral(":/bitmaps/%1.bmp").arg(id)); }

QImage LoadNumberedIcon(int id) { return QImage(QStringLiteral(":/icons/%1.png").arg(id)); }

std::span<const int> NumberedBitmapIds() { return kBitmaps; }
std::span<const int> NumberedIconIds() { return kIcons; }
std::span<const std::string_view> SkinFileNames() { return kSkinFiles; }
std::span<const std::string_view> SharedSkinFileNames() { return kSharedSkinFiles; }
std::span<const std::string_view> PlaceholderPictureNames() { return kPlaceholders; }
std::span<const std::string_view> MachineSkinFileNames() { return kMachineSkinFiles; }
std::span<const int> DisplaySkins() { return kSkins; }
const char* BuiltAssetFolder() { return ORVIX_ASSET_DIR; }
