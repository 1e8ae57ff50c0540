#pragma once
// Shared by the write path's sources only.
#include <string>

namespace zvutil {
namespace files {

// Six random letters or digits; the exclusive create retries on a clash.
std::string randomName();

}  // namespace files
}  // namespace zvutil
