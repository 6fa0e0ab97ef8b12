// Started by the Windows tests: succeeds when the executable carries the application
// icon, the manifest and version information that quillet_windows_executable adds.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const bool icon = FindResourceW(instance, MAKEINTRESOURCEW(1), RT_GROUP_ICON) != nullptr;
    const bool manifest = FindResourceW(instance, MAKEINTRESOURCEW(1), RT_MANIFEST) != nullptr;
    const bool version = FindResourceW(instance, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION) != nullptr;
    return icon && manifest && version ? 0 : 1;
}
