/*
 * Paints lines, boxes, ellipses, text and pictures on small bitmaps in memory and reads the pixels
 * back to pin down which ones each canvas call touches. Most tests start from a sheet of one
 * background colour whose pen and brush have two other colours, so a pixel's colour tells whether
 * outline, filling or nothing reached it. The checks compare exact colours, pixel counts and
 * outermost coordinates. The last test takes a different path: it paints the same shapes directly
 * with Qt's painter and requires both images to be identical.
 */
#include "platform/canvas.h"
#include "ui_support.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

using namespace ternox::platform;
using ternox::engine::Rgb;
using ternox::tests::PixelAt;

// The three colours must stay different from each other, since the tests tell background, outline
// and filling apart by exact comparison.
constexpr TColor Paper = Rgb(10, 20, 30);
constexpr TColor Ink = Rgb(250, 200, 100);
constexpr TColor Fill = Rgb(40, 160, 80);

// Scans the whole bitmap, so stray pixels far from the shape are found too. A pixel painted twice
// counts once, and one blended with its background does not count at all.
std::set<std::pair<int, int>> PixelsOf(const TBitmap& bitmap, TColor color)
{
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (PixelAt(bitmap, x, y) == color)
                found.insert({ x, y });
    return found;
}

struct TPaper : TBitmap {
    TPaper(int width = 40, int height = 40)
        : TBitmap(width, height)
    {
        Image().fill(ToQColor(Paper));
        Canvas().Pen.SetColor(Ink);
        Canvas().Brush.SetColor(Fill);
    }
};

struct TLineCase {
    int x2, y2;
    // GoogleTest finds this by argument-dependent lookup and shows its text for the parameter when
    // a case fails.
    friend void PrintTo(const TLineCase& c, std::ostream* out)
    {
        *out << "(20, 20) to (" << c.x2 << ", " << c.y2 << ")";
    }
};

class LineTo : public testing::TestWithParam<TLineCase> { };

TEST_P(LineTo, PaintsItsStartAndEveryStepButNotItsEndPoint)
{
    const auto [x2, y2] = GetParam();
    TPaper paper;
    paper.Canvas().MoveTo(20, 20);
    paper.Canvas().LineTo(x2, y2);
    const auto painted = PixelsOf(paper, Ink);
    // One pixel for each step along the longer axis: to (33, 27) the distances are 13 and 7, so 13
    // pixels, with the start included and the end left out.
    EXPECT_EQ(int(painted.size()), std::max(std::abs(x2 - 20), std::abs(y2 - 20)));
    EXPECT_TRUE(painted.count({ 20, 20 }));
    EXPECT_FALSE(painted.count({ x2, y2 }));
    // No painted pixel may leave the box spanned by the two ends; min and max make this work for
    // lines that run left or up.
    for (const auto& [x, y] : painted) {
        EXPECT_LE(std::min(20, x2), x);
        EXPECT_LE(x, std::max(20, x2));
        EXPECT_LE(std::min(20, y2), y);
        EXPECT_LE(y, std::max(20, y2));
    }
}

// Every direction: the axes, the diagonals, and a slope in between; the end point is
// sometimes the larger coordinate, sometimes the smaller.
INSTANTIATE_TEST_SUITE_P(EveryDirection, LineTo,
    testing::Values(TLineCase { 30, 20 }, TLineCase { 10, 20 }, TLineCase { 20, 31 },
        TLineCase { 20, 9 }, TLineCase { 25, 25 }, TLineCase { 16, 16 }, TLineCase { 24, 16 },
        TLineCase { 16, 24 }, TLineCase { 33, 27 }, TLineCase { 21, 20 }));

TEST(Canvas, LineToWherePenStandsPaintsNothingAndLinesChainWithoutOverlap)
{
    TPaper paper;
    paper.Canvas().MoveTo(5, 5);
    paper.Canvas().LineTo(5, 5);
    EXPECT_TRUE(PixelsOf(paper, Ink).empty());
    paper.Canvas().LineTo(15, 5);
    paper.Canvas().LineTo(15, 12);
    const auto painted = PixelsOf(paper, Ink);
    // Ten pixels from (5, 5) to (14, 5) and seven from (15, 5) to (15, 11). The second line starts
    // at the corner because the pen moves to the end point even though that point is not painted.
    EXPECT_EQ(painted.size(), 17u);
    EXPECT_TRUE(painted.count({ 15, 5 })); // the corner: end of one, start of the next
    EXPECT_FALSE(painted.count({ 15, 12 }));
}

TEST(Canvas, RectangleCoversLeftToRightMinusOneWithOutlineAndFill)
{
    TPaper paper;
    paper.Canvas().Rectangle(2, 3, 8, 7);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool inside = 2 <= x && x <= 7 && 3 <= y && y <= 6;
            const bool edge = x == 2 || x == 7 || y == 3 || y == 6;
            // The inside test comes first because the edge test alone also holds beyond the box,
            // for example at (2, 9).
            const TColor expected = !inside ? Paper : edge ? Ink : Fill;
            EXPECT_EQ(PixelAt(paper, x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST(Canvas, ClearBrushLeavesTheInsideAndGivingItAColourMakesItSolid)
{
    TPaper paper;
    paper.Canvas().Brush.SetStyle(TBrushStyle::Clear);
    paper.Canvas().Rectangle(2, 2, 12, 12);
    EXPECT_EQ(PixelAt(paper, 2, 2), Ink);
    EXPECT_EQ(PixelAt(paper, 11, 11), Ink);
    EXPECT_EQ(PixelAt(paper, 6, 6), Paper);
    // Setting a colour also ends the clear style, so a caller that wants a clear brush has to set
    // the style after the colour.
    paper.Canvas().Brush.SetColor(Fill);
    EXPECT_EQ(paper.Canvas().Brush.Style(), TBrushStyle::Solid);
    paper.Canvas().Rectangle(20, 20, 30, 30);
    EXPECT_EQ(PixelAt(paper, 25, 25), Fill);
}

TEST(Canvas, EllipseStaysInItsBoxTouchesEverySideAndIsNotSmoothed)
{
    TPaper paper;
    paper.Canvas().Ellipse(11, 11, 29, 29); // a machine's circle: 18 pixels across
    // Starting values outside the 40-pixel paper: the first painted pixel replaces them, and if
    // nothing were painted they would fail the checks below.
    int left = 99, top = 99, right = -1, bottom = -1;
    for (int y = 0; y < paper.Height(); ++y) {
        for (int x = 0; x < paper.Width(); ++x) {
            const TColor c = PixelAt(paper, x, y);
            ASSERT_TRUE(c == Paper || c == Ink || c == Fill)
                << "a blended pixel at " << x << "," << y;
            if (c == Paper)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_EQ(left, 11);
    EXPECT_EQ(top, 11);
    // The right and bottom edges are exclusive: 11 to 28 makes 18 pixels, and the middle falls
    // between 19 and 20.
    EXPECT_EQ(right, 28);
    EXPECT_EQ(bottom, 28);
    EXPECT_EQ(PixelAt(paper, 20, 20), Fill);
    EXPECT_EQ(PixelAt(paper, 11, 20), Ink);
    EXPECT_EQ(PixelAt(paper, 28, 19), Ink);
}

TEST(Canvas, TextHasItsTopLeftAtThePointOnATransparentBackground)
{
    TPaper paper(60, 40);
    paper.Canvas().Font.SetColor(Ink);
    paper.Canvas().Brush.SetColor(Fill); // a solid brush does not show behind text
    paper.Canvas().TextOut(10, 12, "ШЕ");
    int left = 99, top = 99, bottom = -1;
    for (int y = 0; y < paper.Height(); ++y) {
        for (int x = 0; x < paper.Width(); ++x) {
            const TColor c = PixelAt(paper, x, y);
            EXPECT_NE(c, Fill);
            // Anything that is not background counts as text, so glyph pixels may be blended and
            // need not match the pen colour exactly.
            if (c == Paper)
                continue;
            left = std::min(left, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Capitals of an 8-point face: the first column is just right of x, the cap line a few
    // rows below y, the baseline inside the 11-pixel line.
    EXPECT_GE(left, 10);
    EXPECT_LE(left, 12);
    EXPECT_GE(top, 12);
    EXPECT_LE(top, 15);
    EXPECT_LE(bottom, 12 + 11);
    EXPECT_GE(bottom - top, 6);
}

TEST(Canvas, DrawCopiesAPictureAtItsTopLeftAndStretchDrawFillsTheBox)
{
    TBitmap picture(1, 2);
    picture.Canvas().SetPixel(0, 0, Ink);
    picture.Canvas().SetPixel(0, 1, Fill);
    TPaper paper;
    paper.Canvas().Draw(3, 4, picture);
    EXPECT_EQ(PixelAt(paper, 3, 4), Ink);
    EXPECT_EQ(PixelAt(paper, 3, 5), Fill);
    EXPECT_EQ(PixelAt(paper, 4, 4), Paper);
    EXPECT_EQ(PixelAt(paper, 3, 6), Paper);

    // The box is given by its edges, 10 wide and 20 high, so each of the two source pixels becomes
    // a 10 by 10 block: rows 10 to 19, then 20 to 29.
    paper.Canvas().StretchDraw({ 10, 10, 20, 30 }, picture);
    // The extra one is the pixel that Draw left outside the stretched box.
    EXPECT_EQ(PixelsOf(paper, Ink).size(), 1u + 10 * 10);
    EXPECT_EQ(PixelsOf(paper, Fill).size(), 1u + 10 * 10);
    EXPECT_EQ(PixelAt(paper, 10, 10), Ink);
    EXPECT_EQ(PixelAt(paper, 19, 19), Ink);
    EXPECT_EQ(PixelAt(paper, 19, 20), Fill);
    EXPECT_EQ(PixelAt(paper, 19, 29), Fill);
    EXPECT_EQ(PixelAt(paper, 20, 29), Paper);
    EXPECT_EQ(PixelAt(paper, 19, 30), Paper);
}

// The canvas keeps the shape of the last ellipse size and the last stretched picture, so the
// machines and the background are copies of pixels; what they paint must be exactly what
// Qt's aliased painter paints, wherever the box stands and whatever the brush.
TEST(Canvas, KeptShapesPaintExactlyWhatThePainterPaints)
{
    // All 21 pixels differ, so a shifted or wrongly scaled row or column shows in the comparison.
    TBitmap gradient(3, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 3; ++x)
            gradient.Canvas().SetPixel(x, y, Rgb(uint8_t(30 * y), uint8_t(80 * x), 99));
    // Besides boxes that fit, one hangs a single row over the bottom of the 48-pixel paper, one
    // loses five columns on the left, and the last is not square.
    const QRect boxes[] = { QRect(3, 4, 18, 18), QRect(0, 0, 18, 18), QRect(30, 31, 18, 18),
        QRect(-5, 20, 18, 18), QRect(7, 2, 11, 25) };
    for (const bool solid : { true, false }) {
        for (const QRect& box : boxes) {
            TPaper kept(48, 48);
            TPaper painted(48, 48);
            kept.Canvas().Brush.SetStyle(solid ? TBrushStyle::Solid : TBrushStyle::Clear);
            kept.Canvas().Ellipse(
                box.left(), box.top(), box.left() + box.width(), box.top() + box.height());
            {
                QPainter painter(&painted.Image());
                painter.setRenderHints({});
                painter.setPen(QPen(ToQColor(Ink), 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                painter.setBrush(solid ? QBrush(ToQColor(Fill)) : QBrush(Qt::NoBrush));
                // An aliased one-pixel outline reaches one pixel beyond the rectangle's width and
                // height in Qt, so 17 is passed to cover 18.
                painter.drawEllipse(
                    QRect(box.left(), box.top(), box.width() - 1, box.height() - 1));
            }
            EXPECT_TRUE(kept.Image() == painted.Image())
                << "box at " << box.left() << ", " << box.top();
        }
        TPaper kept(48, 48);
        TPaper painted(48, 48);
        for (int round = 0; round < 2; ++round) // the second stretch uses the kept picture
            kept.Canvas().StretchDraw({ 5, 6, 45, 40 }, gradient);
        {
            QPainter painter(&painted.Image());
            painter.setRenderHints({});
            // QRect takes a size where StretchDraw takes edges: 45 - 5 = 40 and 40 - 6 = 34.
            // Neither is a multiple of the picture's 3 by 7, so the rounding of uneven blocks has
            // to match as well.
            painter.drawImage(QRect(5, 6, 40, 34), gradient.Image());
        }
        EXPECT_TRUE(kept.Image() == painted.Image());
    }
}

} // namespace
