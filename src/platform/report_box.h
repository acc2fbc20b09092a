#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace ternox::platform {

// A box that reports what a compiler would: a stop sign or a warning sign, a line that says
// what happened, and below it a long text in a fixed-width font (the source lines and their
// carets stay aligned) that scrolls where it does not fit, and one OK button. Shown modally it
// waits for OK, as the error box does; shown as a notice it stays up beside the window, which
// goes on, until it is closed or given another report.
class TReportBox final : public QDialog {
public:
    enum class TKind { Error, Warning };

    explicit TReportBox(QWidget* owner = nullptr);

    void SetReport(TKind kind, const QString& headline, const QString& text);
    TKind Kind() const { return FKind; }
    QString Headline() const;
    QString Text() const;

    // Runs the box modally until OK.
    void ShowModal();
    // Shows the box without waiting, over its owner.
    void ShowNotice();

private:
    TKind FKind = TKind::Error;
    QLabel* Icon;
    QLabel* Line;
    QPlainTextEdit* Details;
};

} // namespace ternox::platform
