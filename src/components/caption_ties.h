// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ties a static caption to the labels it captions, for assistive
// technologies alone: each captioned label is labelled by the caption, and
// the caption labels each of them. A label can be captioned by several
// captions (its row, its column, its unit), which a buddy cannot say.
// Nothing drawn changes.

#include <QList>

class QLabel;

namespace vorn {

// Ties `caption` to each of `captioned`, in that order, after any ties
// made before. Both ends keep the tie for as long as both live.
void TieCaption(QLabel* caption, const QList<QLabel*>& captioned);

}  // namespace vorn
