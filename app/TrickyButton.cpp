/*
 * Picks the direction from the shared count before advancing it, and wraps the count back to 0
 * after 5.
 */
#include "app/TrickyButton.h"

namespace kivra {

void CTrickyButton::OnMouseMove() {
    const int width = rect_.right - rect_.left;
    const int shift = moveCount_ < 3 ? -width : width;
    rect_.left += shift;
    rect_.right += shift;
    if (++moveCount_ > 5) {
        moveCount_ = 0;
    }
}

}  // namespace kivra
