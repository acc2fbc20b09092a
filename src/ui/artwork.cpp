/*
 * Paints the program's pictures from code: a background gradient, a set of square buttons and a 32
 * by 32 icon. A button is made in a fixed order: BeginButton sizes and fills the picture,
 * DrawMotif lays antialiased shapes over each other, and EndButton adds the frame. The picture
 * itself is the only state these steps share, so later shapes cover earlier ones. The icon and the
 * background use the canvas alone, without the motif style.
 */
#include "artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QVector>
#include <array>
#include <string_view>

namespace ternox::ui {

using engine::Rgb;
using platform::TBitmap;
using platform::TBrushStyle;
using platform::TCanvas;
using platform::TColor;
using platform::ToQColor;

namespace {

QColor WithAlpha(TColor color, int alpha)
{
    QColor result = ToQColor(color);
    result.setAlpha(alpha);
    return result;
}

QPainterPath Polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QVector<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// The outline of a band of `width` pixels along `centre`.
QPainterPath Band(const QPainterPath& centre, qreal width, Qt::PenCapStyle cap = Qt::FlatCap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::MiterJoin);
    // Merges overlapping strokes into one outline; otherwise the edges of crossing bands would be
    // drawn inside the shape.
    return stroker.createStroke(centre).simplified();
}

// A button's face: flat navy, ready for its motif.
void BeginButton(TBitmap& picture)
{
    picture.SetSize(ButtonSize, ButtonSize);
    picture.Image().fill(ToQColor(ButtonFace));
}

// The one-pixel white frame, drawn last so that no glow runs over it.
void EndButton(TBitmap& picture)
{
    TCanvas& canvas = picture.Canvas();
    // With a clear brush the rectangle draws only its border and leaves the motif inside visible.
    canvas.Brush.SetStyle(TBrushStyle::Clear);
    canvas.Pen.SetColor(platform::clWhite);
    canvas.Rectangle(0, 0, ButtonSize, ButtonSize);
}

// A motif shape in the buttons' style: a soft pale glow around it, a slate-blue fill and a
// pale blue-white line along its edge. `opacity` fades the whole shape.
void DrawMotif(TBitmap& picture, const QPainterPath& shape, qreal opacity = 1.0)
{
    // The painter ends with this function. Qt allows one active painter on an image at a time, so
    // the next shape can open its own.
    QPainter painter(&picture.Image());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    painter.setBrush(Qt::NoBrush);
    // Pen widths and alphas, widest and faintest first. The strokes overlap, so the glow is
    // strongest at the edge, where the three add up to about 43 percent cover, and fades outward.
    // The fill drawn afterwards goes over the half that falls inside the shape.
    constexpr std::array<std::pair<qreal, int>, 3> Glow { { { 5.0, 26 }, { 3.6, 40 },
        { 2.4, 64 } } };
    for (const auto& [width, alpha] : Glow) {
        painter.setPen(
            QPen(WithAlpha(MotifLine, alpha), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shape);
    }
    painter.setPen(QPen(ToQColor(MotifLine), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(ToQColor(MotifFill));
    painter.drawPath(shape);
}

// A short pale stroke: the text lines on a sheet.
void DrawRule(TBitmap& picture, QPointF from, QPointF to, int alpha)
{
    QPainter painter(&picture.Image());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(WithAlpha(MotifLine, alpha), 1.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

QPainterPath Sheet(qreal left, qreal top, qreal right, qreal bottom, qreal fold)
{
    // The top right corner is cut off by `fold` both ways: a sheet with its right edge at 18.5,
    // its top at 4.5 and a fold of 4 is cut from (14.5, 4.5) to (18.5, 8.5).
    return Polygon({ { left, top }, { right - fold, top }, { right, top + fold }, { right, bottom },
        { left, bottom } });
}

QPainterPath RightTriangle(qreal left, qreal top, qreal tip, qreal bottom)
{
    // The tip lies halfway between top and bottom. A `tip` smaller than `left` makes the triangle
    // point left, which the back and home buttons use.
    return Polygon({ { left, top }, { tip, (top + bottom) / 2 }, { left, bottom } });
}

} // namespace

void DrawBackground(TBitmap& imgBG)
{
    constexpr int Width = 10;
    constexpr int Height = 465;
    imgBG.SetSize(Width, Height);
    TCanvas& canvas = imgBG.Canvas();
    const auto blend = [](int from, int to, int y) {
        // Weighted mean of the two colours; adding half the divisor rounds to nearest. Row 0 gives
        // `from` exactly and row 464 gives `to`. From 0 to 255, row 232 gives (255 * 232 + 232) /
        // 464 = 128.
        return uint8_t((from * (Height - 1 - y) + to * y + (Height - 1) / 2) / (Height - 1));
    };
    for (int y = 0; y < Height; ++y) {
        canvas.Brush.SetColor(
            Rgb(blend(platform::RedOf(BackgroundTop), platform::RedOf(BackgroundBottom), y),
                blend(platform::GreenOf(BackgroundTop), platform::GreenOf(BackgroundBottom), y),
                blend(platform::BlueOf(BackgroundTop), platform::BlueOf(BackgroundBottom), y)));
        canvas.FillRect({ 0, y, Width, y + 1 });
    }
}

void DrawOpenButton(TBitmap& picture)
{
    BeginButton(picture);
    DrawMotif(picture, Sheet(5.5, 4.5, 18.5, 27.5, 4));
    // Both rules stay clear of the arrow drawn next, and this one also ends before the cut corner,
    // which starts at 14.5.
    DrawRule(picture, { 8, 8.5 }, { 13, 8.5 }, 150);
    DrawRule(picture, { 8, 23.5 }, { 16, 23.5 }, 150);
    DrawMotif(picture,
        Polygon({ { 10.5, 13.5 }, { 19.5, 13.5 }, { 19.5, 9.5 }, { 27.5, 16 }, { 19.5, 22.5 },
            { 19.5, 18.5 }, { 10.5, 18.5 } }));
    EndButton(picture);
}

void DrawClearButton(TBitmap& picture)
{
    BeginButton(picture);
    // Drawn first and faded, so that the cross on top stands out.
    DrawMotif(picture, Sheet(9.5, 4.5, 23.5, 27.5, 4), 0.35);
    QPainterPath cross;
    cross.moveTo(7.5, 7.5);
    cross.lineTo(24.5, 24.5);
    cross.moveTo(24.5, 7.5);
    cross.lineTo(7.5, 24.5);
    DrawMotif(picture, Band(cross, 5.0));
    EndButton(picture);
}

void DrawRunButton(TBitmap& picture)
{
    BeginButton(picture);
    const QPointF centre(16, 16);
    // Each blade is a teardrop: a round outer end narrowing toward the ring.
    QPainterPath blade;
    blade.addEllipse(QPointF(8.0, 0), 4.0, 4.0);
    blade = blade.united(Polygon({ { 5.2, 0 }, { 7.4, -3.8 }, { 7.4, 3.8 } }));
    QPainterPath blades;
    for (int k = 0; k < 3; ++k) {
        QTransform turn;
        // The blade is built around the origin, pointing along x. Qt applies the last call first,
        // so points are turned and then moved to the centre: for k = 0, (12, 0) turns to (0, -12)
        // and lands at (16, 4), straight up. The other two follow at 120 degree steps.
        turn.translate(centre.x(), centre.y());
        turn.rotate(-90 + 120 * k);
        blades = blades.united(turn.map(blade));
    }
    DrawMotif(picture, blades);
    QPainterPath ring;
    ring.addEllipse(centre, 2.2, 2.2);
    // Under the path's default odd-even fill, the inner circle becomes a hole in the outer one.
    ring.addEllipse(centre, 1.0, 1.0);
    DrawMotif(picture, ring);
    EndButton(picture);
}

void DrawNormalSpeedButton(TBitmap& picture)
{
    BeginButton(picture);
    DrawMotif(picture, RightTriangle(10.5, 7.5, 24.5, 24.5));
    EndButton(picture);
}

void DrawFastSpeedButton(TBitmap& picture)
{
    BeginButton(picture);
    DrawMotif(picture, RightTriangle(5.5, 8.5, 16.5, 23.5));
    // Its flat side starts one pixel before the first triangle's tip and covers it, so the order
    // of the two matters.
    DrawMotif(picture, RightTriangle(15.5, 8.5, 26.5, 23.5));
    EndButton(picture);
}

void DrawPauseButton(TBitmap& picture)
{
    BeginButton(picture);
    QPainterPath bars;
    // Both bars are in one path, so they share one glow pass; they lie evenly about the middle, x
    // = 16.
    bars.addRect(QRectF(9.5, 7.5, 5, 17));
    bars.addRect(QRectF(17.5, 7.5, 5, 17));
    DrawMotif(picture, bars);
    EndButton(picture);
}

void DrawTournamentButton(TBitmap& picture)
{
    BeginButton(picture);
    // Left along the bottom, up around the left side, back to the right along the top.
    QPainterPath turn;
    turn.moveTo(25, 22);
    turn.lineTo(12, 22);
    // Qt counts angles counterclockwise from three o'clock, so 270 is the bottom of the circle,
    // (12, 22), where the line just ended. The sweep of -180 runs clockwise past the left side to
    // the top, (12, 10).
    turn.arcTo(QRectF(6, 10, 12, 12), 270, -180);
    turn.lineTo(20, 10);
    // The head starts at 19.5, half a pixel before the shaft ends at 20, so the union leaves no
    // seam.
    const QPainterPath arrow
        = Band(turn, 4.0).united(Polygon({ { 19.5, 4.5 }, { 27.5, 10 }, { 19.5, 15.5 } }));
    DrawMotif(picture, arrow.simplified());
    EndButton(picture);
}

void DrawStepButton(TBitmap& picture)
{
    BeginButton(picture);
    DrawMotif(picture, RightTriangle(7.5, 7.5, 19.5, 24.5));
    QPainterPath bar;
    bar.addRect(QRectF(20.5, 7.5, 4, 17));
    DrawMotif(picture, bar);
    EndButton(picture);
}

void DrawBackButton(TBitmap& picture)
{
    BeginButton(picture);
    // DrawStepButton mirrored about x = 16: each x becomes 32 - x, so 7.5 turns into 24.5 and 19.5
    // into 12.5.
    DrawMotif(picture, RightTriangle(24.5, 7.5, 12.5, 24.5));
    QPainterPath bar;
    bar.addRect(QRectF(7.5, 7.5, 4, 17));
    DrawMotif(picture, bar);
    EndButton(picture);
}

void DrawBackTenButton(TBitmap& picture)
{
    BeginButton(picture);
    DrawMotif(picture, RightTriangle(26.5, 8.5, 15.5, 23.5));
    // Drawn second to cover the first triangle's tip, as in DrawFastSpeedButton, but mirrored.
    DrawMotif(picture, RightTriangle(16.5, 8.5, 5.5, 23.5));
    EndButton(picture);
}

void DrawHomeButton(TBitmap& picture)
{
    BeginButton(picture);
    QPainterPath bar;
    bar.addRect(QRectF(5.5, 8.5, 3, 15));
    DrawMotif(picture, bar);
    // These triangles are 9 wide instead of the 11 in DrawBackTenButton, which makes room for the
    // bar.
    DrawMotif(picture, RightTriangle(27.5, 8.5, 18.5, 23.5));
    DrawMotif(picture, RightTriangle(19.5, 8.5, 10.5, 23.5));
    EndButton(picture);
}

namespace {

// The icon's letters, three to five pixels wide: 'X' is set. Rows run from two above the
// x-height (the dot of the j) to two below the baseline (descenders).
struct TGlyph {
    char Letter;
    // The rows of one glyph must be equally long, because DrawPixelWord takes the letter's width
    // from the first.
    std::array<std::string_view, 8> Rows;
};

constexpr std::array<TGlyph, 5> IconGlyphs { {
    { 'm', { ".....", ".....", "XXXX.", "X.X.X", "X.X.X", "X.X.X", ".....", "....." } },
    { 'o', { "...", "...", ".X.", "X.X", "X.X", ".X.", "...", "..." } },
    { 'v', { "...", "...", "X.X", "X.X", "X.X", ".X.", "...", "..." } },
    { 'j', { ".X", "..", ".X", ".X", ".X", ".X", ".X", "X." } },
    { 'p', { "...", "...", "XX.", "X.X", "X.X", "XX.", "X..", "X.." } },
} };

// Writes `word` with its glyph tops at `top`; gives the column after the last letter.
int DrawPixelWord(TCanvas& canvas, int x, int top, std::string_view word, TColor color)
{
    for (const char letter : word) {
        for (const TGlyph& glyph : IconGlyphs) {
            // A letter without a glyph is skipped and takes no space. The search goes on after a
            // match, so a letter must stand in the table only once.
            if (glyph.Letter != letter)
                continue;
            for (size_t row = 0; row < glyph.Rows.size(); ++row)
                for (size_t column = 0; column < glyph.Rows[row].size(); ++column)
                    if (glyph.Rows[row][column] == 'X')
                        canvas.SetPixel(x + int(column), top + int(row), color);
            // One blank column separates letters.
            x += int(glyph.Rows[0].size()) + 1;
        }
    }
    return x;
}

} // namespace

void DrawIcon(TBitmap& icon)
{
    // The classic 16-colour palette: the icon uses grey, black, dark red and white from it.
    constexpr TColor Grey = Rgb(128, 128, 128);
    constexpr TColor DarkRed = Rgb(128, 0, 0);
    icon.SetSize(32, 32);
    TCanvas& canvas = icon.Canvas();
    canvas.Brush.SetColor(Grey);
    canvas.Pen.SetColor(platform::clBlack);
    canvas.Rectangle(0, 0, 32, 32);
    canvas.Brush.SetColor(DarkRed);
    canvas.Pen.SetColor(platform::clWhite);
    canvas.Ellipse(6, 1, 26, 21);
    for (int thick = 0; thick < 2; ++thick) { // the ">" chevron, two pixels wide
        canvas.MoveTo(12 + thick, 6);
        canvas.LineTo(17 + thick, 11);
        canvas.LineTo(11 + thick, 17);
    }
    // The inner call runs first and gives the start of the second word: "mov" takes 5 + 3 + 3
    // columns and three gaps, so it returns 16, and "jmp" starts at 18. Its last pixel is in
    // column 29 and the lowest row is 29, both inside the icon's border.
    DrawPixelWord(canvas, DrawPixelWord(canvas, 2, 22, "mov", platform::clWhite) + 2, 22, "jmp",
        platform::clWhite);
}

} // namespace ternox::ui
