#pragma once
// Which thread is the engine's main thread: the one that initialised the program's statics.
// Any thread may ask.
namespace eng {

bool isMainThread();

} // namespace eng
