#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QWidget;

namespace ternox::platform {

// A filter in the classic form "Description|mask|Description|mask" as the lines of Qt's
// dialog: "Программы машин (*.prg)|*.prg" becomes "Программы машин (*.prg)".
QStringList QtNameFilters(const QString& filter);

// The file-open dialog: Qt's own dialog, the same on every desktop. It starts in the folder
// of the path it is given (a file's folder, or the folder itself), lists the first filter,
// and accepts a typed name of a file that does not exist.
class TOpenDialog final {
public:
    explicit TOpenDialog(QWidget* owner = nullptr);

    QString Filter() const { return FFilter; }
    void SetFilter(const QString& filter) { FFilter = filter; }

    // Runs the dialog modally; the chosen file, if any.
    std::optional<std::string> Run(const std::string& initialFolder);

private:
    QWidget* Owner;
    QString FFilter;
};

} // namespace ternox::platform
