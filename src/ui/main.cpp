#include "platform/application.h"
#include "ui/frm_main.h"

int main(int argc, char** argv)
{
    ternox::platform::TApplication application(argc, argv);
    application.SetTitle(QStringLiteral("Тернокс"));
    application.CreateForm<ternox::ui::TfrmMain>(application.ExeName());
    return application.Run();
}
