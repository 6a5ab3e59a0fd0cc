#pragma once
// Numbers in log lines as the platform prints a double: the shortest text that reads back
// the same, with ".0" on whole numbers ("48000.0", "0.1").

#include <string>

namespace orvale {

std::string doubleText(double value);

}  // namespace orvale
