#pragma once

class QApplication;

namespace vorn {

// The application title "VORN" (the error box's caption) and the font
// substitutions that keep the pixel layout: "MS Sans Serif", "Arial" and
// "Arial Narrow" map to the metric-compatible Liberation faces.
void SetUpApplication(QApplication& app);

}  // namespace vorn
