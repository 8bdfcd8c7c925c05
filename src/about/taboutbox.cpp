#include "about/taboutbox.h"

namespace vorn {

TAboutBox* AboutBox = nullptr;

// Placeholder: the real layout comes with the About box's own change.
TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) { setWindowTitle("About"); }

int TAboutBox::ShowModal() { return exec(); }

void TAboutBox::OKButtonClick() { close(); }

}  // namespace vorn
