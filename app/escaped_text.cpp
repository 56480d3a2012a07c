/*
 * Copies text, turning each byte below 0x20 and each 0x7F into a four-character escape (0x1B
 * becomes \x1B); bytes above 0x7F pass unchanged.
 */
#include "escaped_text.h"

#include <cstdio>

namespace mirl::app {

std::string escapeControlBytes(const std::string &text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace mirl::app
