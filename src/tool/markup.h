#pragma once

#include <string>
#include <string_view>

namespace ternox::tool {

// Text as it may stand in HTML or SVG, inside an element or a quoted attribute: the five
// characters markup gives a meaning written as references, and the control characters XML
// does not allow (all below a blank but tab, line feed and carriage return) as U+FFFD. The one
// escaping of the runner's chart and the hill's page.
std::string MarkupText(std::string_view text);

} // namespace ternox::tool
