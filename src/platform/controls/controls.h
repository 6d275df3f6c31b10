#pragma once
// The controls the program's windows are built of, one per file, placed in their container's
// units. Qt Widgets and the platform layer's own headers only; no window system below Qt.
//
// A value set by the program raises the control's change or click handler, nested, before the
// setter returns.
#include "platform/controls/captions.h"
#include "platform/controls/check_box.h"
#include "platform/controls/command_button.h"
#include "platform/controls/frame.h"
#include "platform/controls/geometry.h"
#include "platform/controls/image_box.h"
#include "platform/controls/label.h"
#include "platform/controls/list_boxes.h"
#include "platform/controls/option_button.h"
#include "platform/controls/picture_box.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/shape.h"
#include "platform/controls/timer.h"
