#pragma once
// Extension-unit queries on one device node: each call opens the node,
// sends one GET_CUR or SET_CUR query and closes it again.
#include <string>

class V4l2XuHelper {
public:
    V4l2XuHelper(int vid, int pid, std::string devicePath);

    bool get_xu(int unit, int selector, char* buffer, int size);
    bool get_xu(int unit, int selector, unsigned char* buffer, int size);
    bool set_xu(int unit, int selector, char* buffer, int size);
    bool set_xu(int unit, int selector, unsigned char* buffer, int size);

    const std::string& devicePath() const { return m_devicePath; }

private:
    std::string m_devicePath;
};
