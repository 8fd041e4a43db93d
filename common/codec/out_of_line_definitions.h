#pragma once

#include <type_traits>

#include "common/codec/codec.h"
#include "common/codec/out_of_line.h"

// The operations of OutOfLine<T>, built from T's table. Included only by the .cc files that hold
// such tables and instantiate OutOfLine for them (see out_of_line.h).
namespace norvane::common::codec {

template <typename T>
using TableCodec = SchemaCodec<T, std::remove_cvref_t<decltype(codec_schema(Type<T>{}))>>;

template <typename T>
Status OutOfLine<T>::read(const Value& v, T& out, Context cx) {
  return TableCodec<T>::read(v, out, cx);
}

template <typename T>
Value OutOfLine<T>::write(const T& t) {
  return TableCodec<T>::write(t);
}

template <typename T>
bool OutOfLine<T>::matches(const T& t, const Value& v) {
  return TableCodec<T>::matches(t, v);
}

}  // namespace norvane::common::codec
