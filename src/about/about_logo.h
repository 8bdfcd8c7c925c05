// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRgb>
#include <QSize>

namespace vorn {

// The About box's logo: a monitor showing an inbound and an outbound bar
// above two arrows, 91 x 101 pixels in the 16 standard colours, on silver.
inline constexpr QSize kAboutLogoSize{91, 101};
inline constexpr QRgb kAboutLogoBackground = 0xFFC0C0C0;  // silver

QImage AboutLogoPicture();

// The picture with every pixel of its silver background made transparent.
QImage TransparentLogo(const QImage& picture);

}  // namespace vorn
