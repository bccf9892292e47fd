// HTML text: how a value (a title, a name, a parameter's text) is placed in a
// page's markup or a quoted attribute. The five characters with a meaning
// there (& < > " ') become entity references; every other byte is kept.
#pragma once

#include <string>
#include <string_view>

namespace hm {

std::string html_escaped(std::string_view text);

}  // namespace hm
