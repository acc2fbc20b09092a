#include "asm/messages.h"
#include "platform/application.h"
#include "tool/standard_output.h"
#include "ui/frm_main.h"
#include "ui/language.h"
#include "ui/start_options.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The command line is read before the window system is asked for anything, so that a
    // bad one ends with its message and no window.
    ternox::ui::TStartOptions options;
    try {
        options = ternox::ui::ParseStartOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ternox::ui::TStartUsageError& error) {
        std::fprintf(stderr, "ternox: %s\nTry 'ternox --help'.\n", error.what());
        return 2;
    }
    options.Language = ternox::ui::ChooseLanguage(std::nullopt, std::getenv("LANGUAGE"));
    if (options.Help) {
        std::fputs(ternox::ui::StartHelpText().c_str(), stdout);
        return ternox::tool::CloseStandardOutput("ternox", 0);
    }
    if (options.Version) {
        std::puts("ternox " TERNOX_VERSION);
        return ternox::tool::CloseStandardOutput("ternox", 0);
    }
    ternox::platform::ExitOnWindowSystemFailure("ternox");
    ternox::platform::TApplication application(argc, argv);
    // The tools' messages the window shows, and prints, are in the window's language.
    ternox::messages::UseLanguage(std::string(ternox::ui::LanguageCode(options.Language)).c_str());
    application.SetTitle(QStringLiteral("Тернокс"));
    auto& form = application.CreateForm<ternox::ui::TfrmMain>(application.ExeName());
    // Once the window is up, as a player would: load the files, then press the buttons.
    QTimer::singleShot(0, &form, [&form, &options] { form.StartUp(options); });
    return ternox::tool::CloseStandardOutput("ternox", application.Run());
}
