// A button that walks away from the mouse: each mouse move over it shifts it by its own width,
// three times to the left and then three times to the right, so every six moves bring it back.
// The agreement dialog holds one bound to none of its controls, so no button of this system
// moves; the class is kept for the dialog's shape.
#pragma once

namespace kivra {

class CTrickyButton {
  public:
    struct Rect {
        int left, top, right, bottom;
    };

    CTrickyButton() = default;
    explicit CTrickyButton(Rect rect) : rect_(rect) {}

    // After the platform's default handling of a mouse move over the button.
    void OnMouseMove();

    const Rect& WindowRect() const { return rect_; }

  private:
    Rect rect_{0, 0, 0, 0};
    // Moves since the last return to the start: 0 to 2 walk left, 3 to 5 walk right. One count
    // for the whole process, shared by every such button (mouse moves come on the user-interface
    // thread only).
    static inline int moveCount_ = 0;
};

}  // namespace kivra
