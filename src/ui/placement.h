#pragma once
// Where a new top-level window opens: beside the window it belongs to, not
// over it, so the operator keeps both in view.

class QWidget;

namespace gantrel {

// Moves `window` (not yet shown) to the right of `anchor`'s frame, top edges
// level; to the left where the right has no room; otherwise as far right as
// the screen allows. Always inside the anchor's screen.
void placeBeside(QWidget* window, const QWidget* anchor);

}  // namespace gantrel
