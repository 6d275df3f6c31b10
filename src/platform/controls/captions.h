#pragma once
// The desktop's look of the program's captions: etched when disabled, and fitted to their
// controls.
#include "platform/color.h"

class QWidget;

namespace gp {

// Disabled captions on the program's forms: a grey that keeps a contrast of 4.4 to 1 against
// the silver back colour, etched with a white shadow one pixel down and right.
inline constexpr OleColor kDisabledText = 0x00505050;
// Draws disabled captions etched, on every control; called once, before the first window.
void installDesktopLook();
// Fits the font of every caption under root to its control, once, after the captions are set.
void fitCaptions(QWidget* root);
// Fits the labels under root that were hidden when their fitting was asked for.
void fitHiddenLabels(QWidget* root);

} // namespace gp
