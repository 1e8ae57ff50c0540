// Services whose subsystems are not in this build yet. Each throws before it
// touches a pixel; the entry guard turns that into the entry's failure value.
// Remove a definition here when its subsystem provides the real one.
#include "ZvServices.h"

#define ZV_PENDING(name) throw NotAvailable(name)

namespace zvsvc {




}  // namespace zvsvc
