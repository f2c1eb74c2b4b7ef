// Memory handed back to the system, on Windows: heap memory is given back
// only by freeing it.
#include "platform/memory.h"

namespace eigspan::platform {

void release_pages(void* /*data*/, std::size_t /*bytes*/) {}

}  // namespace eigspan::platform
