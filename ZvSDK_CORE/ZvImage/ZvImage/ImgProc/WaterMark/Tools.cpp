/*
 * Builds one message layout from file, function, line and text, and either throws it or prints it
 * to standard error.
 */
#include "WaterMark/Tools.h"

#include <cstdio>
#include <stdexcept>

namespace zvtools {

std::string compose(const std::string& file, const std::string& function, int line, const std::string& message) {
    // Only '/' separates directories here: a/b.cpp becomes b.cpp, and a path without one is kept
    // whole.
    const size_t slash = file.find_last_of('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    return "文件:" + base + ",函数:" + function + ",行:" + std::to_string(line) + ">>  " + message;
}

void error(const std::string& file, const std::string& function, int line, const std::string& message) {
    throw std::runtime_error(compose(file, function, line, message));
}

void warning(const std::string& file, const std::string& function, int line, const std::string& message) {
    std::fprintf(stderr, "%s\n", compose(file, function, line, message).c_str());
}

}  // namespace zvtools
