#include "platform/services.h"

namespace nd::platform {

std::string ExecutableName(const std::string& baseName) {
#ifdef _WIN32
    return baseName + ".exe";
#else
    return baseName;
#endif
}

} // namespace nd::platform
