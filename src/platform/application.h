#pragma once

#include "form.h"

#include <QApplication>
#include <QString>
#include <QTranslator>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace ternox::platform {

// The error text as the message box shows it: with a full stop added.
QString ErrorBoxText(const std::exception& error);

// The modal error box: a stop sign, the text with a full stop, one OK button.
void ShowErrorBox(const QString& title, const std::exception& error);

// Reaching the window system fails (no display, or one that does not answer) as one line
// on stderr, "<program>: cannot open the window: <Qt's reason>", and exit status 1, instead
// of Qt's abort. Call it before the application object is made; Qt's other messages of the
// start-up are held until the window system is reached and then shown as usual.
void ExitOnWindowSystemFailure(const char* program);

// The application object: its title, its one main window and the event loop. An error that
// ends an event handler is shown by HandleException, and the event loop goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    QString Title() const { return applicationName(); }
    void SetTitle(const QString& title);

    // The full path of the running executable, file name included.
    std::string ExeName() const;

    // Builds the main window, then runs its create event, as the classic toolkit does.
    template<typename Form, typename... Args> Form& CreateForm(Args&&... args)
    {
        auto form = std::make_unique<Form>(std::forward<Args>(args)...);
        Form& created = *form;
        MainForm = std::move(form);
        created.Create();
        return created;
    }

    // Shows the main window centred and runs the event loop until the window closes.
    int Run();

    virtual void HandleException(const std::exception& error);

private:
    QTranslator QtTexts; // Qt's own texts, in Russian
    std::unique_ptr<TForm> MainForm;
};

} // namespace ternox::platform
