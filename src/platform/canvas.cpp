/*
 * Painting on a 32-bit QImage that a bitmap owns and its canvas holds by reference. Lines,
 * ellipses and single pixels are written straight into the image's rows and clipped by hand, while
 * rectangles, text and pictures go through a short-lived QPainter. Shapes and text take their
 * colours from the canvas's current pen, brush and font, so those are set before the drawing call.
 * Two results are kept between calls, the mask of the last ellipse size and the last stretched
 * picture, and each is rebuilt when what it was made for changes.
 */
#include "canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace ternox::platform {

namespace {

constexpr int PixelsPerInch = 96; // the classic screen: 8 points are 11 pixels

QString Text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QPainter::RenderHints NoSmoothing()
{
    return {};
}

} // namespace

// QRgb keeps red above green and blue, TColor keeps it in the low byte, so a colour has to pass
// through here rather than be cast: 0x0000FF is pure red, and its rgb() is 0xFFFF0000.
QColor ToQColor(TColor color)
{
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

// Alpha is dropped and the top byte stays zero: red 255, green 128, blue 0 gives 0x0080FF.
TColor FromQColor(QColor color)
{
    return TColor(color.red()) | TColor(color.green()) << 8 | TColor(color.blue()) << 16;
}

TFont::TFont()
{
    // Liberation Sans at 8 points has Cyrillic and fits the screen's layout; where it is not
    // installed the others stand in, a condensed face before a wide one.
    FFace.setFamilies(
        { "Liberation Sans", "Arimo", "Arial", "DejaVu Sans Condensed", "DejaVu Sans" });
    FFace.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
    FFace.setHintingPreference(QFont::PreferFullHinting);
    // The initial value of FSize does not reach the face; this call gives it its pixel size.
    SetSize(8);
}

void TFont::SetSize(int points)
{
    FSize = points;
    // Adding 36, half of 72, rounds to the nearest pixel: 8 points give (768 + 36) / 72 = 11,
    // where plain division would give 10.
    FFace.setPixelSize((points * PixelsPerInch + 36) / 72);
}

TCanvas::TCanvas(QImage& image)
    : Image(image)
{
}

void TCanvas::MoveTo(int x, int y)
{
    PenX = x;
    PenY = y;
}

// Bresenham's walk from the pen position toward (x, y), stopping before (x, y): lines joined
// end to start never paint a pixel twice, and a line to where the pen stands paints nothing.
void TCanvas::LineTo(int x, int y)
{
    const QRgb color = ToQColor(Pen.Color()).rgb();
    // bits() detaches an image whose data is shared, so the pointer is taken once, before the
    // walk. Writing the rows as QRgb relies on a format of 32 bits a pixel.
    uchar* bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();
    const int width = Image.width();
    const int height = Image.height();
    int cx = PenX;
    int cy = PenY;
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    // From (0, 0) to (3, 1) dx is 3, dy is -1 and the error starts at 2; the walk paints (0, 0),
    // (1, 0) and (2, 1), then stops on reaching (3, 1).
    int error = dx + dy;
    while (cx != x || cy != y) {
        // Each pixel is clipped by itself, so a line that starts or ends outside the image keeps
        // its exact path through the visible part.
        if (cx >= 0 && cy >= 0 && cx < width && cy < height)
            reinterpret_cast<QRgb*>(bits + cy * stride)[cx] = color;
        // Taken once for both tests: when both hold, the walk moves diagonally in a single step.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            cx += sx;
        }
        if (twice <= dx) {
            error += dx;
            cy += sy;
        }
    }
    // The pen moves to the end point although it was not painted; the next LineTo paints it as its
    // first pixel.
    PenX = x;
    PenY = y;
}

void TCanvas::PrepareShape(QPainter& painter) const
{
    painter.setRenderHints(NoSmoothing());
    painter.setPen(QPen(ToQColor(Pen.Color()), 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    if (Brush.Style() == TBrushStyle::Solid)
        painter.setBrush(ToQColor(Brush.Color()));
    else
        painter.setBrush(Qt::NoBrush);
}

// Qt's outlined QRect(l, t, w, h) covers w + 1 columns, so the classic box (left, top) to
// (right, bottom) with its right and bottom edges left out is QRect(l, t, r - l - 1, b - t - 1).
void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (right - left < 1 || bottom - top < 1)
        return;
    QPainter painter(&Image);
    PrepareShape(painter);
    // Rectangle(2, 3, 5, 7) becomes QRect(2, 3, 2, 3), whose outline covers columns 2 to 4 and
    // rows 3 to 6.
    painter.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

// Returns the canvas's single mask, so the reference shows another ellipse after a call with
// another size. Colours and position are no part of it: Ellipse applies them while copying, and
// changing the pen or brush needs no new mask.
const TCanvas::TEllipseMask& TCanvas::EllipseMask(int width, int height)
{
    if (Mask.Width == width && Mask.Height == height)
        return Mask;
    // Drawn once with a pen and a brush of two marker colours: what the outline covers is
    // the same whatever the brush, and the fill shows only where the outline does not.
    constexpr QRgb OutlineMarker = 0xFFFF0000;
    constexpr QRgb FillMarker = 0xFF00FF00;
    QImage shape(width, height, QImage::Format_RGB32);
    shape.fill(Qt::black);
    {
        QPainter painter(&shape);
        painter.setRenderHints(NoSmoothing());
        painter.setPen(
            QPen(QColor::fromRgb(OutlineMarker), 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(QColor::fromRgb(FillMarker));
        painter.drawEllipse(QRect(0, 0, width - 1, height - 1));
    }
    Mask.Width = width;
    Mask.Height = height;
    Mask.Runs.clear();
    // Each row is cut into stretches of one colour. Fill pixels in columns 3 to 5 become a run
    // with X0 = 3 and X1 = 6; the black around the shape matches neither marker and is left out.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            const QRgb pixel = shape.pixel(x, y);
            int end = x + 1;
            while (end < width && shape.pixel(end, y) == pixel)
                ++end;
            if (pixel == OutlineMarker || pixel == FillMarker)
                Mask.Runs.push_back({ y, x, end, pixel == OutlineMarker });
            x = end;
        }
    }
    return Mask;
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    if (right - left < 1 || bottom - top < 1)
        return;
    const TEllipseMask& mask = EllipseMask(right - left, bottom - top);
    const QRgb outline = ToQColor(Pen.Color()).rgb();
    const QRgb fill = ToQColor(Brush.Color()).rgb();
    const bool filled = Brush.Style() == TBrushStyle::Solid;
    uchar* bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();
    for (const TEllipseMask::TRun& run : mask.Runs) {
        const int row = top + run.Y;
        // The run is cut to the image before any write: with left = -2, a run 0..5 becomes columns
        // 0 to 2. Outline runs are drawn even with a clear brush, fill runs only with a solid one.
        const int x0 = std::max(left + run.X0, 0);
        const int x1 = std::min(left + run.X1, Image.width());
        if (row < 0 || row >= Image.height() || x0 >= x1 || (!run.Outline && !filled))
            continue;
        auto* line = reinterpret_cast<QRgb*>(bits + row * stride);
        std::fill(line + x0, line + x1, run.Outline ? outline : fill);
    }
}

void TCanvas::FillRect(const TRect& rect)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    QPainter painter(&Image);
    // No minus one here, unlike Rectangle: a fill without an outline covers exactly the width and
    // height given.
    painter.fillRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top),
        ToQColor(Brush.Color()));
}

void TCanvas::TextOut(int x, int y, std::string_view utf8)
{
    QPainter painter(&Image);
    painter.setRenderHints(NoSmoothing());
    painter.setFont(Font.Face());
    painter.setPen(ToQColor(Font.Color()));
    // drawText places the baseline, so the ascent is added to put the top of the text at y: with
    // an ascent of 10, y = 20 draws on baseline 30.
    painter.drawText(QPoint(x, y + QFontMetrics(Font.Face()).ascent()), Text(utf8));
}

void TCanvas::TextRect(const TRect& clip, int x, int y, std::string_view utf8)
{
    QPainter painter(&Image);
    painter.setRenderHints(NoSmoothing());
    painter.setClipRect(QRect(clip.Left, clip.Top, clip.Right - clip.Left, clip.Bottom - clip.Top));
    painter.setFont(Font.Face());
    painter.setPen(ToQColor(Font.Color()));
    painter.drawText(QPoint(x, y + QFontMetrics(Font.Face()).ascent()), Text(utf8));
}

int TCanvas::TextWidth(std::string_view utf8) const
{
    return QFontMetrics(Font.Face()).horizontalAdvance(Text(utf8));
}

int TCanvas::TextHeight(std::string_view utf8) const
{
    return QFontMetrics(Font.Face()).boundingRect(Text(utf8)).height();
}

void TCanvas::Draw(int x, int y, const TBitmap& picture)
{
    QPainter painter(&Image);
    painter.drawImage(QPoint(x, y), picture.Image());
}

void TCanvas::StretchDraw(const TRect& rect, const TBitmap& picture)
{
    const QSize size(rect.Right - rect.Left, rect.Bottom - rect.Top);
    if (size.isEmpty())
        return;
    // The cache key of a QImage changes when its pixels do, so a picture redrawn at the same size
    // is scaled again. The stored size starts out invalid and cannot equal a non-empty one, so the
    // first call always scales.
    if (Stretched.Key != picture.Image().cacheKey() || Stretched.Size != size) {
        Stretched.Image = QImage(size, QImage::Format_RGB32);
        QPainter scaler(&Stretched.Image);
        scaler.setRenderHints(NoSmoothing());
        scaler.drawImage(QRect(QPoint(0, 0), size), picture.Image());
        scaler.end();
        Stretched.Key = picture.Image().cacheKey();
        Stretched.Size = size;
    }
    QPainter painter(&Image);
    painter.drawImage(QPoint(rect.Left, rect.Top), Stretched.Image);
}

TColor TCanvas::Pixel(int x, int y) const
{
    // Outside the image the answer is black, and SetPixel ignores such points, so callers may
    // probe past the edges.
    if (!Image.rect().contains(x, y))
        return clBlack;
    return FromQColor(QColor(Image.pixel(x, y)));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    if (x >= 0 && y >= 0 && x < Image.width() && y < Image.height())
        reinterpret_cast<QRgb*>(Image.scanLine(y))[x]
            = qRgb(RedOf(color), GreenOf(color), BlueOf(color));
}

// The canvas keeps a reference to FImage, which is declared before it and so already exists here.
// Until SetSize is called the image is null, with width and height 0.
TBitmap::TBitmap()
    : FCanvas(FImage)
{
}

TBitmap::TBitmap(int width, int height)
    : TBitmap()
{
    SetSize(width, height);
}

void TBitmap::SetSize(int width, int height)
{
    // The new image is assigned into the same member, so the canvas's reference stays good and its
    // pen, brush and font are kept; the old picture is lost.
    FImage = QImage(width, height, QImage::Format_RGB32);
    FImage.fill(Qt::white);
}

} // namespace ternox::platform
