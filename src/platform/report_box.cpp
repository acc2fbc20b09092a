/*
 * Builds a dialog with an icon, a headline and a read-only text field, and sizes it to each report
 * it is given. SetReport() fills the widgets and measures the text, so it belongs before either
 * way of showing the box. The headline and text are read back from the widgets themselves, which
 * hold the only copy.
 */
#include "report_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace ternox::platform {

TReportBox::TReportBox(QWidget* owner)
    : QDialog(owner)
    , Icon(new QLabel(this))
    , Line(new QLabel(this))
    , Details(new QPlainTextEdit(this))
{
    setWindowTitle(QApplication::applicationName());
    Line->setWordWrap(true);
    // Plain text keeps a headline with characters such as < from being taken for markup.
    Line->setTextFormat(Qt::PlainText);
    Line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The desktop's fixed font where it has one; Liberation Mono, which the game installs,
    // where it names a font that is not fixed (as a bare X server does).
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font actually matched, whereas QFont holds only what was requested.
    if (!QFontInfo(fixed).fixedPitch()) {
        fixed.setFamily(QStringLiteral("Liberation Mono"));
        fixed.setStyleHint(QFont::TypeWriter);
        fixed.setFixedPitch(true);
    }
    Details->setFont(fixed);
    Details->setReadOnly(true);
    Details->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(Icon, 0, Qt::AlignTop);
    top->addWidget(Line, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Details, 1);
    layout->addWidget(buttons);
}

void TReportBox::SetReport(TKind kind, const QString& headline, const QString& text)
{
    FKind = kind;
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    Icon->setPixmap(style()
                        ->standardIcon(kind == TKind::Error ? QStyle::SP_MessageBoxCritical
                                                            : QStyle::SP_MessageBoxWarning,
                            nullptr, this)
                        .pixmap(size, size));
    Line->setText(headline);
    Details->setPlainText(text);
    // As large as the text, within most of the screen: the rest scrolls.
    const QFontMetrics metrics(Details->font());
    // The field does not wrap, so its width follows the longest line, measured in the font set in
    // the constructor.
    int widest = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The owner's screen sets the limits, so a box on a second monitor is measured against that
    // one; without an owner the primary screen is used.
    const QRect screen
        = (parentWidget() && parentWidget()->screen() ? parentWidget()->screen()
                                                      : QApplication::primaryScreen())
              ->availableGeometry();
    // Frame and document margin count on both sides, with room for one scroll bar and 4 spare
    // pixels; the same sum serves width and height.
    const int margin = 2 * Details->frameWidth() + 2 * int(Details->document()->documentMargin())
        + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    // With 1920 by 1080 available, the field is 360 to 1536 wide and from three text lines to 648
    // high.
    Details->setMinimumSize(std::clamp(widest + margin, 360, screen.width() * 8 / 10),
        std::clamp(int(lines.size()) * metrics.lineSpacing() + margin, 3 * metrics.lineSpacing(),
            screen.height() * 6 / 10));
    // A box still open from a longer report would otherwise keep its old size.
    adjustSize();
}

QString TReportBox::Headline() const
{
    return Line->text();
}

QString TReportBox::Text() const
{
    return Details->toPlainText();
}

void TReportBox::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    exec();
}

void TReportBox::ShowNotice()
{
    // show() returns at once, unlike exec(), and raise() brings forward a box that is already open
    // behind another window.
    setWindowModality(Qt::NonModal);
    show();
    raise();
}

} // namespace ternox::platform
