#include "application.h"

#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>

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

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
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
