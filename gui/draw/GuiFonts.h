// Fonts of the GUI: the Windows faces the program names, drawn with their stand-ins
// (runtime/FontSubstitution.h), sized in pixels at 96 dots per inch.
#pragma once

#include <QFont>
#include <string>
#include <string_view>

/// A font for `face` at a cell height of `pixelHeight` pixels and a Windows weight
/// (400 normal, 700 bold; 600 and above draw bold).
QFont MakeFont(std::string_view face, int pixelHeight, int weight = 400, bool italic = false);
/// The same from a size in points, as dialog templates give it (8 points: 11 pixels).
QFont MakePointFont(std::string_view face, int points, int weight = 400, bool italic = false);
/// The file fontconfig hands out for `face` at `weight`, as the GUI draws it; empty when
/// fontconfig finds nothing.
std::string ResolveFontFile(std::string_view face, int weight = 400);
/// The project's fontconfig file (pinned families, hinting and antialiasing).
std::string ProjectFontConfigFile();
