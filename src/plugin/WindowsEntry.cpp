// Process notifications for the Windows build. The descriptor table is a
// static object: the runtime's start-up code builds it before calling this
// on attach, and destroys it after this returns from detach.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // The loader refuses this for a DLL with static TLS (every mingw-w64
    // DLL has it); thread notifications then still arrive and get TRUE.
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
#endif
