// How a call reaches work on the main thread.
//
// postToMain is the fire-and-forget form: the callback owns what it holds
// (texts already copied, flags already booleans, the instance) and the call
// returns at once. The main queue runs it later, in order, while the event
// loop runs. The three shared shapes below are the flag, plain and text forms.
#pragma once

#include <functional>
#include <string>

#include "frame/Export.h"
#include "frame/Text.h"

namespace vt {

void postToMain(std::function<void()> work);

// Flag shape: instance.set(flag) on the main thread.
template <class T> void postFlag(T &instance, int32_t flag) {
  bool on = flag != 0;
  postToMain([&instance, on] { instance.set(on); });
}

// Plain shape: one parameterless operation on the main thread.
template <class T> void postPlain(T &instance, void (T::*operation)()) {
  postToMain([&instance, operation] { (instance.*operation)(); });
}

// Text shape: one setter with the copied text, cut to what a label can show
// (lineIn), on the main thread.
template <class T> void postText(T &instance, void (T::*setter)(const std::string &), const char *text) {
  postToMain([&instance, setter, copy = lineIn(text)] { (instance.*setter)(copy); });
}

} // namespace vt
