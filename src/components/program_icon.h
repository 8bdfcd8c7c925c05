// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vorn {

// The program's icon: a 16-colour picture of the two traffic gauges, drawn
// on a 16-unit grid so that it stays crisp at 16, 32, 48 ... 256 pixels.
// It answers as an icon of its pixmaps at 16, 24, 32, 48, 64, 128 and 256
// pixels would, but draws them when asked for instead of keeping them.
QIcon ProgramIcon();

// The icon at one size (size x size pixels).
QPixmap ProgramIconPixmap(int size);

// Image1's 16 x 16 move picture: black lines from the centre to the four
// corners, each ending in an arrow head, on grey (212, 208, 200).
QPixmap MovePicture();

}  // namespace vorn
