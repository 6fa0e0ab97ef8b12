#pragma once

// Where a window's web view may go, decided the same way on every backend.
#include <string>
#include <string_view>

namespace quillet::platform {

// Scheme, host and (non-default) port of a URL: "https://quillet.localhost" for
// "https://quillet.localhost/app.html?x". Empty when the URL has no authority.
std::string origin_of(const std::string& url);

enum class navigation_kind {
    main_frame,
    sub_frame,
    new_window
};
enum class initiator {
    user_gesture,
    script
};

struct navigation_request {
    std::string url;
    navigation_kind kind = navigation_kind::main_frame;
    initiator started_by = initiator::script;
};

enum class navigation_verdict {
    // The web view goes on loading the target.
    proceed,
    // Cancelled; nothing else happens.
    block,
    // Cancelled, and the target opens in the system browser.
    block_and_open_externally,
};

// A frame stays on the embedded origin (or the development server, when one is given);
// about:blank and about:srcdoc frames are allowed too. No window is ever created. What
// is refused opens in the system browser only when the user asked for it with a click or
// a key press and it is a web, mail or phone link, so a page cannot push URLs out on
// its own.
navigation_verdict decide_navigation(const navigation_request& request, std::string_view embedded_origin,
                                     std::string_view dev_server_origin);

} // namespace quillet::platform
