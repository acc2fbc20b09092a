#include "cli/standard_output.h"
#include "platform/application.h"
#include "ui/frm_main.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* HelpText
    = "Usage: ternox [--help | --version]\n"
      "Тернокс: a programming game of fighting machines. Starts the game window; load up to\n"
      "fifteen .prg programs with the open button, then start a battle (эмуляция) or a\n"
      "tournament (турнир).\n"
      "Sample programs: the executable's folder, else /usr/share/ternox/programs. Guide:\n"
      "/usr/share/doc/ternox/language.ru.md (English: language.en.md). Battles in the\n"
      "terminal: ternox-battle --help.\n"
      "  --help      show this help and stop\n"
      "  --version   show the version and stop\n";

} // namespace

int main(int argc, char** argv)
{
    // The window itself takes no options; these two answer without opening it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(HelpText, stdout);
            return ternox::cli::CloseStandardOutput("ternox", 0);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("ternox " TERNOX_VERSION);
            return ternox::cli::CloseStandardOutput("ternox", 0);
        }
    }
    ternox::platform::TApplication application(argc, argv);
    application.SetTitle(QStringLiteral("Тернокс"));
    application.CreateForm<ternox::ui::TfrmMain>(application.ExeName());
    return ternox::cli::CloseStandardOutput("ternox", application.Run());
}
