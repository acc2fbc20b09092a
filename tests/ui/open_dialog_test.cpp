/*
 * Checks two text helpers by calling them directly, with no dialog opened: one turns a classic
 * filter string into Qt's filter lines, the other finishes an error's message for display.
 */
#include "platform/application.h"
#include "platform/open_dialog.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace ternox::platform;

TEST(OpenDialog, ClassicFiltersBecomeQtFilterLines)
{
    struct TCase {
        QString classic;
        QStringList qt;
    };
    // Labels and masks alternate between bars. A mask is appended in brackets unless the label
    // already shows it, and a label without a mask yields nothing.
    const TCase cases[] = {
        { "Программы машин (*.prg)|*.prg", { "Программы машин (*.prg)" } },
        { "Programs|*.prg", { "Programs (*.prg)" } },
        { "Texts|*.txt;*.prg|All (*.*)|*.*", { "Texts (*.txt *.prg)", "All (*.*)" } },
        { "", {} },
        { "Dangling", {} },
    };
    for (const auto& [classic, qt] : cases)
        EXPECT_EQ(QtNameFilters(classic), qt) << classic.toStdString();
}

TEST(ErrorBox, TextGetsOneFullStop)
{
    EXPECT_EQ(ErrorBoxText(std::runtime_error("File not found")), "File not found.");
    EXPECT_EQ(ErrorBoxText(std::runtime_error("I/O error 5")), "I/O error 5.");
    EXPECT_EQ(ErrorBoxText(std::runtime_error("Done.")), "Done.");
    EXPECT_EQ(ErrorBoxText(std::runtime_error("")), "");
}

} // namespace
