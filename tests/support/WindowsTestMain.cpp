// main() of the test programs in the Windows builds.
//
// On Windows GoogleTest's thread-locals start a watcher thread at their
// first use (SCOPED_TRACE, a failure). A program that ends while that thread
// is still starting takes Wine down with it (SIGSEGV in Wine's own signal
// handler, seen under load in tests that run for a few milliseconds). So the
// watcher starts here, before the first test, and the tests begin once it
// runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int> startedThreads{0};

void NTAPI CountStartedThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) startedThreads.fetch_add(1);
}

}  // namespace

// The loader calls an image's TLS callbacks in each new thread, once that
// thread is set up and before its start routine.
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK imagereader_count_started_thread =
    CountStartedThread;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    { SCOPED_TRACE("starts the watcher thread"); }
    for (int waited = 0; startedThreads.load() == 0 && waited < 10000; ++waited) Sleep(1);
    return RUN_ALL_TESTS();
}
