#pragma once
// Reading of the capture key's input reports.

namespace zvkey {

enum class KeyReport { Pressed, Released, Ignored };

// A model A report of n bytes: byte 0 counts the data bytes that follow,
// byte 1 is 1 while the key is down. A count beyond the bytes read, or no
// bytes at all, is ignored.
KeyReport readModelAReport(const unsigned char* buf, int n);

}  // namespace zvkey
