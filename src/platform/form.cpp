/*
 * A window that turns Qt's events into the Form... methods and shows a bitmap drawn elsewhere.
 * Present notes the bitmap and asks for a paint, and paintEvent copies it; after Invalidate, or
 * when Qt itself wants a repaint, paintEvent first runs FormPaint, which can present a buffer on
 * the spot. The flags Painting and Presented tell these cases apart. Calls into the Form...
 * methods catch standard exceptions and pass them to HandleException, since Qt does not support
 * exceptions passing through its event loop.
 */
#include "form.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>

namespace ternox::platform {

namespace {

TShiftState ShiftState(Qt::KeyboardModifiers keys)
{
    return { keys.testFlag(Qt::ShiftModifier), keys.testFlag(Qt::ControlModifier),
        keys.testFlag(Qt::AltModifier) };
}

} // namespace

TForm::TForm(int clientWidth, int clientHeight)
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , FClientWidth(clientWidth)
    , FClientHeight(clientHeight)
{
    // The stored client size already equals this one, so the resize event that follows does not
    // call FormResize.
    setFixedSize(clientWidth, clientHeight);
    // Every paint covers the whole client area with the back buffer: no erase before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus); // the keys reach the window itself
}

void TForm::Create()
{
    if (Created)
        return;
    // Set before FormCreate runs, so a FormCreate that throws is not run a second time.
    Created = true;
    try {
        FormCreate();
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

void TForm::SetResizable(int minClientWidth, int minClientHeight)
{
    // The constructor fixed the size by setting minimum and maximum alike, so both have to be
    // changed.
    setMinimumSize(minClientWidth, minClientHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Changing a window flag hides a window that is already visible, so this belongs before
    // ShowCentred.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
}

void TForm::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TForm::SetIcon(const TBitmap& icon)
{
    setWindowIcon(QIcon(QPixmap::fromImage(icon.Image())));
}

void TForm::ShowCentred()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // In a free area of 1920 × 1040 at (0, 0), a client size of 800 × 600 has an outer size of
        // 806 × 629 and goes to (557, 205). The area's own x and y count too, as a panel at the
        // left or top shifts it.
        move(area.x() + (area.width() - OuterWidth()) / 2,
            area.y() + (area.height() - OuterHeight()) / 2);
    }
    show();
}

void TForm::Present(const TBitmap& buffer)
{
    Shown = &buffer;
    // Calling update() from FormPaint would ask for another paint, which would run FormPaint
    // again, without end.
    if (Painting)
        return; // the paint under way copies it
    Presented = true;
    update();
}

void TForm::Invalidate()
{
    // Withdraws a buffer that still waits for its paint, so FormPaint runs even if Present was
    // called just before.
    Presented = false;
    update();
}

void TForm::FormMouseDown(TMouseButton, TShiftState, int, int)
{
}

void TForm::FormMouseMove(int, int)
{
}

void TForm::FormMouseWheel(int, int, int)
{
}

void TForm::FormKeyDown(int, TShiftState)
{
}

// A paint asked for by Present copies the buffer as it is; any other paint (the window was
// shown or uncovered) lets the window compose its screen afresh first.
void TForm::paintEvent(QPaintEvent*)
{
    Painting = true;
    if (!Presented) {
        try {
            FormPaint();
        } catch (const std::exception& error) {
            // Cleared before the error is shown: the message box runs its own event loop, and a
            // Present made meanwhile would otherwise take a paint to be under way and ask for
            // none.
            Painting = false;
            HandleException(error);
            return;
        }
    }
    // The mark serves one paint; a later one that Present did not ask for composes afresh.
    Presented = false;
    Painting = false;
    // Null until the first Present, and then nothing is drawn.
    if (Shown) {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), Shown->Image());
    }
}

void TForm::mousePressEvent(QMouseEvent* event)
{
    TMouseButton button = TMouseButton::Other;
    switch (event->button()) {
    case Qt::LeftButton:
        button = TMouseButton::Left;
        break;
    case Qt::RightButton:
        button = TMouseButton::Right;
        break;
    case Qt::MiddleButton:
        button = TMouseButton::Middle;
        break;
    default:
        break;
    }
    const TShiftState shift = ShiftState(event->modifiers());
    const QPoint at = event->position().toPoint();
    event->accept();
    try {
        FormMouseDown(button, shift, at.x(), at.y());
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

void TForm::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Moves with only another button held are dropped here.
    if (!event->buttons().testFlag(Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    try {
        FormMouseMove(at.x(), at.y());
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

// A wheel reports eighths of a degree, 120 to a notch; a touchpad's small turns add up.
void TForm::wheelEvent(QWheelEvent* event)
{
    event->accept();
    WheelAngle += event->angleDelta().y();
    // Three turns of 50 make 150: one notch, with 30 kept for later. Division truncates toward
    // zero, so -150 gives -1 and keeps -30.
    const int notches = WheelAngle / 120;
    if (notches == 0)
        return;
    // Taken off before the handler runs, so an error there does not make the same notch count
    // twice.
    WheelAngle -= notches * 120;
    const QPoint at = event->position().toPoint();
    try {
        FormMouseWheel(notches, at.x(), at.y());
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

void TForm::resizeEvent(QResizeEvent* event)
{
    const QSize size = event->size();
    if (size.width() == FClientWidth && size.height() == FClientHeight)
        return;
    // Stored before FormResize, which reads the new size through ClientWidth() and ClientHeight().
    FClientWidth = size.width();
    FClientHeight = size.height();
    try {
        FormResize();
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    const TShiftState shift = ShiftState(event->modifiers());
    event->accept();
    try {
        // Auto-repeat is not filtered out, so a key held down calls this again for each repeat.
        FormKeyDown(event->key(), shift);
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

} // namespace ternox::platform
