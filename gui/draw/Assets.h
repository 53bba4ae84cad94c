// The program's generated pictures: those loaded by number are packed into the program
// (bitmaps as ":/bitmaps/ID.bmp", icons as ":/icons/ID.png"); the skin files and the
// pictures they name are files of the skin folder; the placeholder pictures are files
// of the pictures folder. gui/assets/make_assets.py draws them all at build time.
#pragma once

#include <QImage>
#include <span>
#include <string_view>

/// The numbered pictures the program asks for.
inline constexpr int kSkinBitmapId = 214;      // skinned dialog background ("skinBitmapID")
inline constexpr int kButtonBitmapId = 247;    // skinned push button
inline constexpr int kButtonDownBitmapId = 321;
inline constexpr int kAboutBitmapId = 288;
inline constexpr int kVideoFrameWaitBitmapId = 233;  // the thumbnail strip's frame not ready yet
inline constexpr int kMainIconId = 128;

/// A numbered bitmap; a null image when the program has none by that number.
QImage LoadNumberedBitmap(int id);
/// A numbered icon; a null image when there is none.
QImage LoadNumberedIcon(int id);

/// Every numbered bitmap and icon the code asks for.
std::span<const int> NumberedBitmapIds();
std::span<const int> NumberedIconIds();
/// Every skin-folder file the code asks for, by its skin-1 name (the file of display
/// skin N has N before the extension).
std::span<const std::string_view> SkinFileNames();
/// Files of the skin folder that exist once only, whatever the display skin.
std::span<const std::string_view> SharedSkinFileNames();
/// The machine-control windows' skins and pictures, files of HalvanPics/pics/ (the
/// machine pictures folder and its default sub-folder).
std::span<const std::string_view> MachineSkinFileNames();
/// The drawn placeholder pictures (the build wraps each into the native video file of
/// its name, "NoMedia.vmu" and "MediaOffline.vmu", in the pictures folder).
std::span<const std::string_view> PlaceholderPictureNames();
/// The display skins that have files of their own.
std::span<const int> DisplaySkins();
/// The folder the build wrote the assets to (with Guix/ and Pictures/ below it).
const char* BuiltAssetFolder();
