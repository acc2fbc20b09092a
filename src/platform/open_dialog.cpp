/*
 * Turns a filter string of descriptions and masks into Qt name filters, and runs a modal open
 * dialog with them that hands back the picked path in the file system's own encoding.
 */
#include "open_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace ternox::platform {

QStringList QtNameFilters(const QString& filter)
{
    QStringList lines;
    const QStringList parts = filter.split(u'|');
    // Parts are taken in pairs, so a last description without a mask is dropped: "A|*.a|B" gives
    // one line, and an empty filter gives none.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString masks = parts[i + 1];
        // Qt separates masks by spaces: "*.a;*.b" becomes "*.a *.b", and a description must hold
        // this spaced form to be kept unchanged.
        masks.replace(u';', u' ');
        // Qt reads the masks from the parentheses of the line; most descriptions carry them.
        if (description.contains(u'(' + masks + u')'))
            lines << description;
        else
            lines << description + QStringLiteral(" (") + masks + u')';
    }
    return lines;
}

TOpenDialog::TOpenDialog(QWidget* owner)
    : Owner(owner)
{
}

std::optional<std::string> TOpenDialog::Run(const std::string& initialFolder)
{
    QFileDialog dialog(Owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name need not exist
    const QFileInfo start(QFile::decodeName(QByteArray::fromStdString(initialFolder)));
    // A path that is not an existing folder counts as a file, so its parent is opened.
    dialog.setDirectory(start.isDir() ? start.absoluteFilePath() : start.absolutePath());
    const QStringList filters = QtNameFilters(FFilter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

} // namespace ternox::platform
