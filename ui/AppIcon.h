#pragma once

#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <string>

namespace duskvane {

// The program's icon, one picture for the window and the icon theme: a 16 x 16 frame
// with a transparent one-pixel border around 14 x 14 cells, grey above and silver below
// an olive diagonal running from bottom-left to top-right.
inline constexpr int kAppIconFrame = 16;
inline constexpr int kAppIconCells = 14;

// The colour of cell (u, v), both 0-13, u to the right and v downwards.
QRgb AppIconCell(int u, int v);

// The picture at `size` x `size` pixels: each pixel takes the colour of the cell
// under its centre, so the lines stay crisp; at 16 it is the cells themselves.
QImage AppIconImage(int size);

// The window's icon: AppIconImage at 16, 32, 48 and 64 pixels (and any size asked for),
// drawn each time it is asked for rather than kept: the window system copies it once.
QIcon AppWindowIcon();

// The same cells as a scalable image (SVG text), one rectangle per run of a colour.
std::string AppIconSvg();

}  // namespace duskvane
