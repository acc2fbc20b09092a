#pragma once

#include "canvas.h"

#include <QWidget>
#include <exception>

namespace ternox::platform {

enum class TMouseButton { Left, Right, Middle, Other };

// The modifier keys held during a mouse press.
struct TShiftState {
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
};

// A top-level window with no child controls, of fixed size unless made resizable. Its events
// reach FormCreate, FormPaint, FormResize, FormMouseDown, FormMouseMove, FormMouseWheel and
// FormKeyDown; an error that leaves one of them goes to the
// application's error handler, and the window stays usable. What the window shows is only ever the
// bitmap given to Present: the background is never erased, so nothing flickers.
class TForm : public QWidget {
public:
    static constexpr int FrameWidth = 3; // a classic single frame, each side
    static constexpr int CaptionHeight = 23;

    TForm(int clientWidth, int clientHeight);

    // Runs FormCreate once: the application does it right after building the window.
    void Create();

    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    // The outer size, frame and caption included. The window system reports no frame before
    // the window is shown, so it is the client size plus a classic frame on every machine.
    int OuterWidth() const { return FClientWidth + 2 * FrameWidth; }
    int OuterHeight() const { return FClientHeight + 2 * FrameWidth + CaptionHeight; }

    // Lets the player resize the window down to the given client size; FormResize tells of
    // each new size.
    void SetResizable(int minClientWidth, int minClientHeight);

    void SetCaption(const QString& caption);
    void SetIcon(const TBitmap& icon);
    // Shows the window centred on its screen.
    void ShowCentred();

    // Copies `buffer` to the client area at (0, 0): during a paint at once, otherwise at the
    // window's next paint. The bitmap must outlive the window.
    void Present(const TBitmap& buffer);
    // Asks for a paint at which the window composes its screen afresh (FormPaint): many
    // requests before one paint compose it once.
    void Invalidate();

protected:
    virtual void FormCreate() { }
    virtual void FormPaint() { }
    virtual void FormMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    // The pointer moved over the window while the left button was held.
    virtual void FormMouseMove(int x, int y);
    // The wheel turned over (x, y): `notches` positive away from the player, negative towards.
    virtual void FormMouseWheel(int notches, int x, int y);
    // The client area took the size ClientWidth() × ClientHeight().
    virtual void FormResize() { }
    // A key pressed while the window has the keyboard; `key` is Qt's key code.
    virtual void FormKeyDown(int key, TShiftState shift);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int FClientWidth;
    int FClientHeight;
    bool Created = false;
    bool Painting = false;
    bool Presented = false; // a fresh buffer waits for the next paint
    int WheelAngle = 0; // eighths of a degree turned and not yet a whole notch
    const TBitmap* Shown = nullptr;
};

// Hands an error that ended an event handler to the running application's handler.
void HandleException(const std::exception& error);

} // namespace ternox::platform
