// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers of the fixed-pixel window layouts.

#include <QFont>
#include <QString>

namespace vorn {

// A font of the given family at an exact pixel size (no scaling).
inline QFont PixelFont(const char* family, int pixels, bool bold = false) {
  QFont f(QString::fromLatin1(family));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// The same under the name the application's font substitutions give the
// family ("Arial" is drawn in "Liberation Sans"): the face Qt would end at
// anyway, found without first failing to find the name asked for, which
// costs a fallback list from fontconfig per family.
inline QFont SubstitutedPixelFont(const char* family, int pixels, bool bold = false) {
  QFont f(QFont::substitute(QString::fromLatin1(family)));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// Names a widget and puts it at its place in its parent's pixels.
template <typename W>
W* Place(W* w, const char* name, int left, int top, int width, int height) {
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(left, top, width, height);
  return w;
}

}  // namespace vorn
