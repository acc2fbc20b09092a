#include "platform/application.h"

#include <QByteArray>
#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// The offscreen platform cannot raise windows, grab the keyboard or pass size hints, and says
// so whenever a dialog opens; those lines only are dropped.
QtMessageHandler DefaultHandler = nullptr;

void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))
        && (message.contains(QLatin1String("raise()")) || message.contains(QLatin1String("grab"))
            || message.contains(QLatin1String("propagateSizeHints()"))))
        return;
    DefaultHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A private runtime folder, as the platform plugins expect one of their own.
    std::string runtime = QDir::tempPath().toStdString() + "/ternox-ui-XXXXXX";
    if (mkdtemp(runtime.data()))
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    DefaultHandler = qInstallMessageHandler(FilterMessages);

    ternox::platform::TApplication application(argc, argv);
    application.SetTitle(QStringLiteral("Тернокс"));
    const int result = RUN_ALL_TESTS();
    QDir(QString::fromStdString(runtime)).removeRecursively();
    return result;
}
