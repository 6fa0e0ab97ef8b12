#include "platform/windows/opener.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {

status shell_opener::open_url_impl(std::string url)
{
    auto wide = to_wide(url);
    if (!wide) {
        return wide.failure();
    }
    // ShellExecute wants a single-threaded COM apartment; a short thread of its own gives
    // it one whatever thread the request came from.
    status outcome = ok();
    std::thread worker([&] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        SHELLEXECUTEINFOW request{};
        request.cbSize = sizeof request;
        request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        request.lpVerb = L"open";
        request.lpFile = wide->c_str();
        request.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&request)) {
            outcome = last_system_error("ShellExecuteExW");
        }
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    });
    worker.join();
    return outcome;
}

} // namespace quillet::platform::windows
