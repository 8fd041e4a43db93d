#pragma once

#include <type_traits>

#include "common/codec/codec.h"
#include "common/codec/separate_codec.h"

// The definitions behind SeparateCodec and SeparateEntryCodec; included only by the .cc file that
// holds the type's table and instantiates the codec there (see separate_codec.h).
namespace norvane::common::codec {

template <typename T>
using TableCodec = SchemaCodec<T, std::remove_cvref_t<decltype(codec_schema(Type<T>{}))>>;

template <typename T>
Status SeparateCodec<T>::read(const Value& v, T& out, Context cx) {
  return TableCodec<T>::read(v, out, cx);
}
template <typename T>
Value SeparateCodec<T>::write(const T& t) {
  return TableCodec<T>::write(t);
}
template <typename T>
bool SeparateCodec<T>::matches(const T& t, const Value& v) {
  return TableCodec<T>::matches(t, v);
}

template <typename T>
Status SeparateEntryCodec<T>::read(const Value& v, T& out, Context cx) {
  return TableCodec<T>::read(v, out, cx);
}
template <typename T>
Value SeparateEntryCodec<T>::write(const T& t) {
  return TableCodec<T>::write(t);
}
template <typename T>
bool SeparateEntryCodec<T>::matches(const T& t, const Value& v) {
  return TableCodec<T>::matches(t, v);
}
template <typename T>
Status SeparateEntryCodec<T>::read_entries(const Object& o, const Skip* skip, T& out, Context cx) {
  return TableCodec<T>::read_entries(o, skip, out, cx);
}
template <typename T>
Status SeparateEntryCodec<T>::read_elements(std::span<const Value> elements, T& out, Context cx) {
  return TableCodec<T>::read_elements(elements, out, cx);
}
template <typename T>
void SeparateEntryCodec<T>::write_entries(const T& t, Object& out) {
  TableCodec<T>::write_entries(t, out);
}
template <typename T>
bool SeparateEntryCodec<T>::matches_entries(const T& t, const Object& o, std::size_t& used) {
  return TableCodec<T>::matches_entries(t, o, used);
}

}  // namespace norvane::common::codec
