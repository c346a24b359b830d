/*
 * Cuts the value out of a "$Name: value $" keyword, in a static buffer that later calls reuse.
 */
#include <cstring>

#include "cstring.h"

const char* revisionText(const char* keyword) {
    static char buffer[128];
    if (keyword[0] == '$') {
        const char* colon = std::strchr(keyword, ':');
        // With nothing after the colon, colon + 2 would point past the terminator.
        if (colon && colon[1]) {
            std::strncpy(buffer, colon + 2, sizeof buffer - 1);
            buffer[sizeof buffer - 1] = 0;
        } else {
            buffer[0] = 0;
        }
        if (char* blank = std::strchr(buffer, ' '))
            *blank = 0;
        else if (char* dollar = std::strchr(buffer, '$'))
            *dollar = 0;
    }
    return buffer;
}
