/*
 * Binds extension-unit reads and writes to one device path and reduces the driver's result to a
 * bool.
 */
#include "V4l2XuHelper.h"

#include <utility>

#include "v4l2driver.h"

V4l2XuHelper::V4l2XuHelper(int /*vid*/, int /*pid*/, std::string devicePath)
    : m_devicePath(std::move(devicePath)) {}

bool V4l2XuHelper::get_xu(int unit, int selector, char* buffer, int size) {
    return get_xu(unit, selector, reinterpret_cast<unsigned char*>(buffer), size);
}

bool V4l2XuHelper::get_xu(int unit, int selector, unsigned char* buffer, int size) {
    // Only a driver result of 1 counts as success; any other value becomes false.
    return V4l2Driver::getXu(m_devicePath, unit, selector, size, buffer) == 1;
}

bool V4l2XuHelper::set_xu(int unit, int selector, char* buffer, int size) {
    // The cast selects the unsigned overload, which does the transfer.
    return set_xu(unit, selector, reinterpret_cast<unsigned char*>(buffer), size);
}

bool V4l2XuHelper::set_xu(int unit, int selector, unsigned char* buffer, int size) {
    return V4l2Driver::setXu(m_devicePath, unit, selector, size, buffer) == 1;
}
