#pragma once

// The main window's gauge textures: a row of nine lamps, unlit for the background and
// lit in one colour for the fill, each exactly the gauge's 92 × 20 pixels.

#include <QImage>

namespace duskvane {

enum class LampColor { Background, Red, Yellow, Cyan, Green };

inline constexpr int kLampTextureWidth = 92;
inline constexpr int kLampTextureHeight = 20;

// Each colour's picture is made once and shared (QImage is implicitly shared).
QImage LampTexture(LampColor color);

inline QImage LampBackgroundTexture() { return LampTexture(LampColor::Background); }
inline QImage LampRedTexture() { return LampTexture(LampColor::Red); }
inline QImage LampYellowTexture() { return LampTexture(LampColor::Yellow); }
inline QImage LampCyanTexture() { return LampTexture(LampColor::Cyan); }
inline QImage LampGreenTexture() { return LampTexture(LampColor::Green); }

}  // namespace duskvane
