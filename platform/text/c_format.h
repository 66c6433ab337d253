// Locale-independent printf formatting.
//
// Every number that Veltra writes into a text file or a ring (time stamps in
// "%f", voltages, CSV fields) must use '.' as the decimal point whatever locale
// the process runs in: a desktop program inherits the user's locale, and a
// decimal comma would break the comma-separated output. These functions run
// vsnprintf under the "C" locale for the calling thread only, so they are safe
// to call from any thread and never disturb the caller's locale.
//
// Rounding is the C library's (glibc rounds exact ties to even in binary, so
// "%.2f" of 0.625 gives "0.62").
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace veltra::text {

// Formats into buf (always terminated when size > 0). Returns the length the
// full text would have, as snprintf does.
int cformat(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int vcformat(char* buf, std::size_t size, const char* fmt, va_list args);

// Appends the formatted text to out.
void cformatAppend(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace veltra::text
