#include <cstdlib>
#include <ctime>

namespace {

// Every test program runs with the same time zone and locale, whoever starts it: day keys, relative
// dates and the interface language must not follow the developer's machine.
struct FixedEnvironment {
    FixedEnvironment() {
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("LANGUAGE", "", 1);
        tzset();
    }
};

const FixedEnvironment fixedEnvironment;

}  // namespace
