#include "application.h"

#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ternox::platform {

QString ErrorBoxText(const std::exception& error)
{
    QString text = QString::fromUtf8(error.what());
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text;
}

void ShowErrorBox(const QString& title, const std::exception& error)
{
    QMessageBox box(QMessageBox::Critical, title, ErrorBoxText(error), QMessageBox::Ok,
        QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void HandleException(const std::exception& error)
{
    if (auto* application = dynamic_cast<TApplication*>(QCoreApplication::instance()))
        application->HandleException(error);
    else
        ShowErrorBox(QCoreApplication::applicationName(), error);
}

namespace {

// The start-up's state for the message handler, which Qt calls as a plain function.
struct TStartUp {
    const char* Program = nullptr;
    QtMessageHandler Previous = nullptr;
    struct THeld {
        QtMsgType Type;
        const char* File; // the context's texts are Qt's own, for the life of the program
        int Line;
        const char* Function;
        const char* Category;
        QString Message;
    };
    std::vector<THeld> Held;
    QString Reason; // the first warning: why the window system could not be reached
};

TStartUp& StartUp()
{
    static TStartUp state;
    return state;
}

void HoldStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    TStartUp& state = StartUp();
    if (type != QtFatalMsg) {
        if (state.Reason.isEmpty() && type != QtDebugMsg && type != QtInfoMsg)
            state.Reason = message;
        state.Held.push_back(
            { type, context.file, context.line, context.function, context.category, message });
        return;
    }
    const QString reason
        = (state.Reason.isEmpty() ? message : state.Reason).section(u'\n', 0, 0).trimmed();
    std::fprintf(stderr, "%s: cannot open the window: %s\n", state.Program,
        reason.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

void ExitOnWindowSystemFailure(const char* program)
{
    StartUp().Program = program;
    StartUp().Previous = qInstallMessageHandler(HoldStartUpMessage);
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // The window system is reached: what start-up held back is shown as usual.
    if (StartUp().Program) {
        qInstallMessageHandler(StartUp().Previous);
        for (const TStartUp::THeld& held : StartUp().Held)
            qt_message_output(held.Type,
                QMessageLogContext(held.File, held.Line, held.Function, held.Category),
                held.Message);
        StartUp() = {};
    }
    // The game speaks Russian: so do the open dialog and the message box.
    if (QtTexts.load(
            QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&QtTexts);
}

TApplication::~TApplication() = default;

void TApplication::SetTitle(const QString& title)
{
    setApplicationName(title);
}

std::string TApplication::ExeName() const
{
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

int TApplication::Run()
{
    if (MainForm)
        MainForm->ShowCentred();
    return exec();
}

void TApplication::HandleException(const std::exception& error)
{
    ShowErrorBox(Title(), error);
}

} // namespace ternox::platform
