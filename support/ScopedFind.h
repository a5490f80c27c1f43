// Owner of a search handle from FindFirstFileW, closed on every way out.
#pragma once

#include <windows.h>

class ScopedFind {
public:
    explicit ScopedFind(HANDLE handle) : handle(handle) {}
    ~ScopedFind() {
        if (IsOpen()) FindClose(handle);
    }
    ScopedFind(const ScopedFind&) = delete;
    ScopedFind& operator=(const ScopedFind&) = delete;
    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }

private:
    HANDLE handle;  // FindFirstFileW, too, reports failure as INVALID_HANDLE_VALUE
};
