#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

class QPainter;

namespace ternox::platform {

// A colour as RGB with red in the low byte, green above it and blue above that.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

constexpr uint8_t RedOf(TColor color)
{
    return uint8_t(color);
}
constexpr uint8_t GreenOf(TColor color)
{
    return uint8_t(color >> 8);
}
constexpr uint8_t BlueOf(TColor color)
{
    return uint8_t(color >> 16);
}

// A box of pixels: Right and Bottom lie just outside it.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    friend bool operator==(const TRect&, const TRect&) = default;
};

enum class TBrushStyle { Solid, Clear };

// The fill of rectangles and ellipses. Giving a clear brush a colour makes it solid.
class TBrush {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor color)
    {
        FColor = color;
        FStyle = TBrushStyle::Solid;
    }
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle style) { FStyle = style; }

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = TBrushStyle::Solid;
};

// A solid pen one pixel wide: the outline of shapes and the colour of lines.
class TPen {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }

private:
    TColor FColor = clBlack;
};

// The text font: a sans face with Cyrillic, its size in points at 96 pixels per inch.
class TFont {
public:
    TFont();
    TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }
    int Size() const { return FSize; }
    void SetSize(int points);
    const QFont& Face() const { return FFace; }

private:
    TColor FColor = clBlack;
    int FSize = 8;
    QFont FFace;
};

class TBitmap;

// Draws on a bitmap with the classic toolkit's rules: lines leave out their end point,
// boxes leave out their right and bottom edges, text sits with its top-left corner at the
// given point on a transparent background, and nothing is antialiased.
class TCanvas {
public:
    explicit TCanvas(QImage& image);

    TBrush Brush;
    TPen Pen;
    TFont Font;

    void MoveTo(int x, int y);
    void LineTo(int x, int y); // from the pen position; (x, y) itself is not drawn
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
    void Ellipse(int left, int top, int right, int bottom);
    void FillRect(const TRect& rect); // the brush only, no outline
    void TextOut(int x, int y, std::string_view utf8);
    // Text as TextOut, with nothing drawn outside `clip`.
    void TextRect(const TRect& clip, int x, int y, std::string_view utf8);
    int TextWidth(std::string_view utf8) const;
    int TextHeight(std::string_view utf8) const;
    void Draw(int x, int y, const TBitmap& picture);
    void StretchDraw(const TRect& rect, const TBitmap& picture);

    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

private:
    // The pixels of an ellipse of one size as Qt's aliased painter draws it, kept so that
    // drawing many ellipses of that size (the machines) is a copy of pixels.
    struct TEllipseMask {
        struct TRun {
            int Y;
            int X0; // the run covers X0..X1 - 1 of row Y
            int X1;
            bool Outline; // else fill
        };
        int Width = 0;
        int Height = 0;
        std::vector<TRun> Runs;
    };
    const TEllipseMask& EllipseMask(int width, int height);

    void PrepareShape(QPainter& painter) const;

    QImage& Image;
    int PenX = 0;
    int PenY = 0;
    TEllipseMask Mask;
    // The last picture stretched, as stretched: the background is stretched over the same
    // box on every redraw.
    struct TStretched {
        qint64 Key = 0;
        QSize Size;
        QImage Image;
    } Stretched;
};

// An off-screen picture of fixed size with its own canvas.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetSize(int width, int height);
    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    TCanvas& Canvas() { return FCanvas; }
    const QImage& Image() const { return FImage; }
    QImage& Image() { return FImage; }

private:
    QImage FImage;
    TCanvas FCanvas;
};

QColor ToQColor(TColor color);
TColor FromQColor(QColor color);

} // namespace ternox::platform
