// An out-parameter of reference type can still arrive as null from a plug-in written in
// another language: look at its address without letting the optimiser assume otherwise.
#pragma once

namespace korvel::host::vst3 {

template <class T>
bool null_ref(T& ref) {
  T* address = &ref;
  asm("" : "+r"(address));
  return address == nullptr;
}

}  // namespace korvel::host::vst3
