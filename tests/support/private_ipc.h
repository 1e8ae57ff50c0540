#pragma once
// System V IPC objects of a test's own: the calling process moves into an
// IPC namespace of its own, so that what it and the processes it starts
// afterwards make under any key meets nothing of other processes (another
// run of the suite, a program of the machine), and goes when the last of
// them has ended.
#include <string>

namespace zvtest {

// As the superuser the namespace is made directly; otherwise inside a user
// namespace that maps the user and its group to themselves (which the
// kernel allows only to a process of one thread). Each call makes a new one.
// Empty when done, else why not.
std::string useOwnIpcNamespace();

}  // namespace zvtest
