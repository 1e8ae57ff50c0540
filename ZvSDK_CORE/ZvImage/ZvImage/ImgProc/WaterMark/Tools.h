#pragma once
// Message builders of the library's tools.
#include <string>

namespace zvtools {

// "文件:<base name>,函数:<function>,行:<line>>>  <message>"
std::string compose(const std::string& file, const std::string& function, int line, const std::string& message);
// Raises std::runtime_error with the composed message.
[[noreturn]] void error(const std::string& file, const std::string& function, int line, const std::string& message);
// Writes the composed message and a line end to standard error.
void warning(const std::string& file, const std::string& function, int line, const std::string& message);

}  // namespace zvtools
