#include "ZvServices.h"

#include <mutex>
#include <set>

#include "Helper/zv_log.h"

namespace zvsvc {

NotAvailable::NotAvailable(const std::string& service)
    : std::runtime_error("image service not available: " + service) {
    // One line per service, not one per preview frame.
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(service).second) ZV_LOG_ERROR("image service not available: %s", service.c_str());
}

}  // namespace zvsvc
