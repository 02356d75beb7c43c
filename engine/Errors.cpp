#include "Errors.h"

namespace duskvane {

std::string ErrorBoxText(const std::string& message) {
    if (!message.empty() && message.back() == '.') return message;
    return message + ".";
}

}  // namespace duskvane
