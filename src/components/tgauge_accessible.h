// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a gauge reaches assistive technologies: a read-only progress bar
// whose value is the percentage it shows, 0 to 100, named by its
// accessible name (the caption of its row).

namespace vorn {

// Installs the gauge's accessibility factory; once per process, later
// calls do nothing. The window that holds gauges calls it before it makes
// them.
void InstallGaugeAccessibility();

}  // namespace vorn
