// Whether a starting copy writes the URL scheme registration. Plain C++: runs on the
// build machine and under Wine.
#include <gtest/gtest.h>

#include <set>

#include "platform/windows/url_scheme_rule.hpp"

namespace quillet::platform::windows {
namespace {

// Per these rows, a registration is kept only when the program named in its command, quoted or
// not, exists; no command, an empty one, a vanished program or an unterminated quote all lead to
// write.
TEST(url_scheme_rule_test, only_a_missing_or_broken_registration_is_written)
{
    const std::set<std::string> present{R"(C:\Users\ann\AppData\Local\Programs\Quillet Time\quillet-time.exe)",
                                        R"(C:\Tools\quillet-time.exe)"};
    // Stands in for a file check: only the two paths in present count as existing.
    const auto exists = [&present](const std::string& program) { return present.count(program) > 0; };
    struct row {
        const char* what;
        std::optional<std::string> registered;
        scheme_registration expected;
    };
    const row rows[] = {
        {"nothing registered", std::nullopt, scheme_registration::write},
        {"the installed copy holds it", R"("C:\Users\ann\AppData\Local\Programs\Quillet Time\quillet-time.exe" "%1")",
         scheme_registration::keep},
        {"another working copy holds it, unquoted", R"(C:\Tools\quillet-time.exe "%1")", scheme_registration::keep},
        {"the registered program was uninstalled", R"("C:\Program Files\Old\quillet-time.exe" "%1")",
         scheme_registration::write},
        {"an empty command", std::string(), scheme_registration::write},
        {"an unterminated quote", R"("C:\Tools\quillet-time.exe %1)", scheme_registration::write},
    };
    for (const auto& [what, registered, expected] : rows) {
        // Streaming what names the failing row in the test output.
        EXPECT_EQ(decide_scheme_registration(registered, exists), expected) << what;
    }
}

} // namespace
} // namespace quillet::platform::windows
