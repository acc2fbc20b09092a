#pragma once

#include "engine/random.h"
#include "platform/canvas.h"
#include "ui/frm_main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ternox::tests {

// The folder of the test executable: the build puts the sample programs there.
inline std::string ExeName()
{
    return QCoreApplication::applicationFilePath().toStdString();
}
inline QString ExeFolder()
{
    return QCoreApplication::applicationDirPath();
}

// Seeding draws given in advance: each call takes the next one.
class TScriptedDraws final : public engine::TRandomSource {
public:
    explicit TScriptedDraws(std::vector<uint32_t> draws)
        : Draws(std::move(draws))
    {
    }
    uint32_t random(uint32_t n) override { return Draws.at(Next++) % n; }

private:
    std::vector<uint32_t> Draws;
    size_t Next = 0;
};

// A main window as the application builds it: constructed, then its create event.
inline std::unique_ptr<ui::TfrmMain> MakeWindow()
{
    auto form = std::make_unique<ui::TfrmMain>(ExeName());
    form->Create();
    return form;
}

inline platform::TColor PixelAt(const platform::TBitmap& bitmap, int x, int y)
{
    return platform::FromQColor(QColor(bitmap.Image().pixel(x, y)));
}

// Works the modal windows a command opens, one step per window in the order they appear:
// each step runs once its window has settled. A window still open at the time limit while
// steps remain is rejected so that a stuck dialog cannot hang the run; `TimedOut` then tells.
class TModalDriver {
public:
    using TStep = std::function<void(QWidget&)>;

    explicit TModalDriver(std::vector<TStep> steps, int limitMs = 8000)
        : Steps(std::move(steps))
        , LimitMs(limitMs)
    {
        Clock.start();
        Poll.setInterval(20);
        QObject::connect(&Poll, &QTimer::timeout, [this] { Check(); });
        Poll.start();
    }

    int Handled() const { return Done; }
    bool TimedOut() const { return FTimedOut; }
    QString LastClass() const { return FLastClass; }

private:
    void Check()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (Clock.elapsed() > LimitMs) {
            FTimedOut = true;
            Poll.stop();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        if (!modal || !modal->isVisible() || modal == Previous.data()) {
            Settled = 0;
            return;
        }
        if (++Settled < 10) // about 200 ms: the dialog has laid out and listed its folder
            return;
        Settled = 0;
        Previous = modal;
        FLastClass = QString::fromLatin1(modal->metaObject()->className());
        Steps[size_t(Done++)](*modal);
        if (Done == int(Steps.size()))
            Poll.stop(); // later windows belong to the next driver
    }

    std::vector<TStep> Steps;
    int LimitMs;
    QElapsedTimer Clock;
    QTimer Poll;
    QPointer<QWidget> Previous;
    int Settled = 0;
    int Done = 0;
    bool FTimedOut = false;
    QString FLastClass;
};

} // namespace ternox::tests
