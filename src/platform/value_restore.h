// The one way to put a variable back: the guard saves the variable when made (and may give it
// a value for the scope) and writes the saved value back when its scope ends, however it ends.
#pragma once

#include <type_traits>

template <typename T>
class ValueRestore {
 public:
  explicit ValueRestore(T& variable) : m_variable(variable), m_saved(variable) {}
  ValueRestore(T& variable, std::type_identity_t<T> value) : m_variable(variable), m_saved(variable) {
    variable = value;
  }
  ~ValueRestore() { m_variable = m_saved; }
  ValueRestore(const ValueRestore&) = delete;
  ValueRestore& operator=(const ValueRestore&) = delete;

 private:
  T& m_variable;
  T m_saved;
};
