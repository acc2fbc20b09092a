#include "canvas.h"

#include <QFontMetrics>
#include <QPainter>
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

QColor ToQColor(TColor color)
{
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

TColor FromQColor(QColor color)
{
    return Rgb(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

TFont::TFont()
{
    // Liberation Sans at 8 points has Cyrillic and fits the screen's layout; where it is not
    // installed the others stand in, a condensed face before a wide one.
    FFace.setFamilies(
        { "Liberation Sans", "Arimo", "Arial", "DejaVu Sans Condensed", "DejaVu Sans" });
    FFace.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
    FFace.setHintingPreference(QFont::PreferFullHinting);
    SetSize(8);
}

void TFont::SetSize(int points)
{
    FSize = points;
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
    const TColor color = Pen.Color();
    int cx = PenX;
    int cy = PenY;
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    int error = dx + dy;
    while (cx != x || cy != y) {
        SetPixel(cx, cy, color);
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
    painter.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    if (right - left < 1 || bottom - top < 1)
        return;
    QPainter painter(&Image);
    PrepareShape(painter);
    painter.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TCanvas::FillRect(const TRect& rect)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    QPainter painter(&Image);
    painter.fillRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top),
        ToQColor(Brush.Color()));
}

void TCanvas::TextOut(int x, int y, std::string_view utf8)
{
    QPainter painter(&Image);
    painter.setRenderHints(NoSmoothing());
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
    QPainter painter(&Image);
    painter.setRenderHints(NoSmoothing());
    painter.drawImage(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top),
        picture.Image());
}

TColor TCanvas::Pixel(int x, int y) const
{
    if (!Image.rect().contains(x, y))
        return clBlack;
    return FromQColor(QColor(Image.pixel(x, y)));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    if (Image.rect().contains(x, y))
        Image.setPixel(x, y, qRgb(RedOf(color), GreenOf(color), BlueOf(color)));
}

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
    FImage = QImage(width, height, QImage::Format_RGB32);
    FImage.fill(Qt::white);
}

} // namespace ternox::platform
