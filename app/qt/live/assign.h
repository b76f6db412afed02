// The parts of the live model signal a value only when it really changed;
// this is their one way of writing a field and learning whether it did.
#pragma once

namespace app::qt {

// Writes `value` into `field`; true when that changed it.
template <typename T>
bool assign(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace app::qt
