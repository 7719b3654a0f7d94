// zmrlib.dll loaded and unloaded at run time: the process attach and detach
// of its entry point, and its use of the machine-wide mutex and event.
#include <windows.h>

#include <thread>

#include <gtest/gtest.h>

#include "zmrlib.h"

namespace {

// These names must match the ones zmrlib.dll creates, since the tests open the mutex and event by
// name.
constexpr const char *kMutexName = "Global\\zmrlib_device_list_mtx_739239acf-23aee-fa2e23-873600afecda";
constexpr const char *kEventName = "Global\\zmrlib_device_list_ev_739239acf-23aee-fa2e23-873600afecdab";

// zmrlib.dll for the life of the object, and its exports by name.
class Library {
public:
    // module_ is null when the DLL cannot be loaded; tests check loaded() before calling anything.
    Library() : module_(LoadLibraryA("zmrlib.dll")) {}
    ~Library() { unload(); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return module_ != nullptr; }
    // Resetting module_ keeps the destructor from freeing the DLL a second time after an explicit
    // unload.
    void unload() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }
    template <class F>
    F get(const char *name) const {
        // Null for a name the DLL does not export; the call helpers below use the result
        // unchecked.
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }

    void initialize() const { get<void (*)()>("zmrInitializeLibrary")(); }
    void unload_library() const { get<void (*)()>("zmrUnloadLibrary")(); }
    zmrStatus open(zmrDiscoveryHandle *h) const {
        return get<zmrStatus (*)(zmrDiscoveryHandle *)>("zmrDiscoveryOpen")(h);
    }
    zmrStatus clear_at_exit(int32_t clear) const {
        return get<zmrStatus (*)(int32_t)>("zmrDiscoveryClearDevicesAtExit")(clear);
    }

private:
    HMODULE module_;
};

// Whether another thread could take the mutex right now (and gives it back).
bool free_for_another_thread(HANDLE mutex) {
    // Windows lets the thread that owns a mutex wait on it again, so only another thread can tell
    // whether the library holds it; an abandoned mutex counts as obtained.
    bool obtained = false;
    std::thread([&] {
        const DWORD r = WaitForSingleObject(mutex, 0);
        obtained = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        if (obtained) ReleaseMutex(mutex);
    }).join();
    return obtained;
}

TEST(Dll, ExportsByNameOnly) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_NE(lib.get<void *>("zmrGetVersion"), nullptr);
    // Only the named exports are visible: the entry point, the XML library and the device library
    // are not exported.
    EXPECT_EQ(lib.get<void *>("DllMain"), nullptr);
    EXPECT_EQ(lib.get<void *>("xmlReadMemory"), nullptr);
    EXPECT_EQ(lib.get<void *>("VelaInitialize"), nullptr);
}

TEST(Dll, EachLoadStartsUninitialisedAndDetachClosesTheEvent) {
    for (int round = 0; round < 2; ++round) {
        Library lib;
        ASSERT_TRUE(lib.loaded());
        zmrDiscoveryHandle h = -1;
        // Each round checks that a fresh load forgets the previous round's initialisation, and the
        // first handle after initialising is 0 again.
        EXPECT_EQ(lib.open(&h), zmrERR_NOT_INITIALIZED);
        lib.initialize();
        EXPECT_EQ(lib.open(&h), zmrOK);
        EXPECT_EQ(h, 0);
        // The library holds the event, created when absent.
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, kEventName);
        ASSERT_NE(event, nullptr);
        CloseHandle(event);
        // Unloading the DLL without zmrUnloadLibrary: process detach closes its handle.
        lib.unload();
        // The test's own handle was closed above, so once detach closes the library's handle no
        // one holds the event and it no longer exists.
        EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, kEventName), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }
}

TEST(Dll, ClearAtExitOwnsTheMutexAndSetsTheEvent) {
    // Created unowned, as the helper service would, so the library has a mutex to take.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kMutexName);  // the helper service's part
    ASSERT_NE(mutex, nullptr);
    {
        Library lib;
        ASSERT_TRUE(lib.loaded());
        lib.initialize();
        HANDLE event = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kEventName);
        ASSERT_NE(event, nullptr);
        // Reset first, so the wait below proves that clear_at_exit(1) set the event.
        ResetEvent(event);

        EXPECT_EQ(lib.clear_at_exit(1), zmrOK);
        EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_OBJECT_0));
        // clear_at_exit(1) leaves the mutex held by the library; clear_at_exit(0) gives it back.
        EXPECT_FALSE(free_for_another_thread(mutex));
        EXPECT_EQ(lib.clear_at_exit(0), zmrOK);
        EXPECT_TRUE(free_for_another_thread(mutex));

        // Held elsewhere: refused after the one-second wait.
        HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // The holder takes the mutex on its own thread and keeps it until done is set, so the
        // library's wait finds it owned elsewhere.
        std::thread holder([&] {
            WaitForSingleObject(mutex, INFINITE);
            SetEvent(held);
            WaitForSingleObject(done, INFINITE);
            ReleaseMutex(mutex);
        });
        WaitForSingleObject(held, INFINITE);
        EXPECT_EQ(lib.clear_at_exit(1), zmrERR_PERMISSION_DENIED);
        SetEvent(done);
        holder.join();
        CloseHandle(held);
        CloseHandle(done);
        CloseHandle(event);
        lib.unload_library();
    }
    CloseHandle(mutex);
}

TEST(Dll, ClearAtExitWithoutTheServiceMutex) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    lib.initialize();
    // No mutex by that name exists here, so asking to clear is refused while clearing the request
    // still succeeds.
    EXPECT_EQ(lib.clear_at_exit(1), zmrERR_GENERIC);
    EXPECT_EQ(lib.clear_at_exit(0), zmrOK);
    lib.unload_library();
}

}  // namespace
