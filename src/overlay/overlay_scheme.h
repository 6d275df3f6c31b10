#pragma once
// The labels of the month grid that the calendar's colour schemes address, shared by the grid
// itself and by the handlers of the settings dialog that recolour it.
#include "platform/color.h"

namespace gp {

class P_Box;

namespace overlay {

// Paints "Mon" to "Fri" and the Monday-to-Friday cells, row by row, in one colour.
void paintWeekdays(P_Box& box, OleColor c);

// Paints the cell that the grid marked as today green again.
void greenToday(P_Box& box);

} // namespace overlay
} // namespace gp
