#include "text/c_format.h"

#include <locale.h>

#include <clocale>
#include <cstdio>

namespace veltra::text {
namespace {

// The "C" locale object, made once for the process. newlocale() is not
// expected to fail for "C"; if it does, the global locale is used as is.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Switches the calling thread to the "C" locale for its lifetime.
class ScopedCLocale {
  public:
    ScopedCLocale() : previous_(cLocale() ? uselocale(cLocale()) : static_cast<locale_t>(0)) {}
    ~ScopedCLocale() {
        if (previous_) uselocale(previous_);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

  private:
    locale_t previous_;
};

}  // namespace

int vcformat(char* buf, std::size_t size, const char* fmt, va_list args) {
    ScopedCLocale scope;
    return std::vsnprintf(buf, size, fmt, args);
}

int cformat(char* buf, std::size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = vcformat(buf, size, fmt, args);
    va_end(args);
    return n;
}

void cformatAppend(std::string& out, const char* fmt, ...) {
    char small[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = vcformat(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
    } else {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n) + 1);
        vcformat(out.data() + at, static_cast<std::size_t>(n) + 1, fmt, again);
        out.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
}

}  // namespace veltra::text
