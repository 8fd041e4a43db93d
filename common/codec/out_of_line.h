#pragma once

#include "common/codec/value_codecs.h"

// A codec whose operations are compiled once, in the .cc file that holds the type's table, so
// that the headers which hold the type need not carry the table, nor their includers compile it.
//
//   // tool.h, after the type (in namespace codec):
//   template <>
//   struct Codec<Tool> : OutOfLine<Tool> {};
//   extern template struct OutOfLine<Tool>;   // so that no other file instantiates it
//
//   // tool.cc, after codec_schema(Type<Tool>):
//   #include "common/codec/out_of_line_definitions.h"
//   template struct norvane::common::codec::OutOfLine<Tool>;
//
// Such a codec reads, writes and compares whole values; it cannot be a variant of an internally
// tagged enumeration, whose readers work on the entries of the enclosing object.
namespace norvane::common::codec {

template <typename T>
struct OutOfLine {
  static Status read(const Value& v, T& out, Context cx);
  static Value write(const T& t);
  static bool matches(const T& t, const Value& v);
};

}  // namespace norvane::common::codec
