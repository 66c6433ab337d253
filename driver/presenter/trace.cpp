#include "presenter/trace.h"

#include <cstdarg>
#include <cstdio>

#include "presenter/presenter_state.h"
#include "text/c_format.h"

namespace veltra::presenter {

void PresenterTrace(const char* format, ...) {
    char buffer[kTraceSize];
    va_list args;
    va_start(args, format);
    text::vcformat(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stdout);
}

}  // namespace veltra::presenter
