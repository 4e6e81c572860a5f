/*
 * Records the thread running static initialisation and compares callers with it.
 */
#include "platform/main_thread.h"

#include <thread>

namespace eng {

namespace {
const std::thread::id g_mainThread = std::this_thread::get_id();
}

bool isMainThread() { return std::this_thread::get_id() == g_mainThread; }

} // namespace eng
