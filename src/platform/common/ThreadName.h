// Names the calling thread as `top -H`, `perf` and debuggers show it: a thread's role at a
// glance (at most 15 characters are kept).
#pragma once

#include <pthread.h>

#include <string>

namespace Orvane::Platform {

inline void NameThisThread(const std::string& name) {
    static_cast<void>(pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()));
}

}  // namespace Orvane::Platform
