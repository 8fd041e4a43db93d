#pragma once

#include <cstddef>
#include <span>

#include "common/codec/value_codecs.h"

// A codec whose table lives in one .cc file. A large record's table instantiates much template
// code; declaring its codec here keeps that code in the one file that holds the table, while every
// other file reads, writes and compares the record through these declarations.
//
//   // tool.h
//   struct Tool { ... };
//   template <> struct codec::Codec<Tool> : codec::SeparateCodec<Tool> {};
//   extern template struct codec::SeparateCodec<Tool>;   // so that no other file instantiates it
//
//   // tool.cc
//   #include "common/codec/separate_codec_definition.h"
//   constexpr auto codec_schema(codec::Type<Tool>) { return codec::record<Tool>(...); }
//   template struct codec::SeparateCodec<Tool>;
//
// SeparateEntryCodec is the same for a record or tagged enumeration that is itself a variant of a
// tagged enumeration (its keys stand beside the enclosing tag).
namespace norvane::common::codec {

template <typename T>
struct SeparateCodec {
  static Status read(const Value& v, T& out, Context cx);
  static Value write(const T& t);
  static bool matches(const T& t, const Value& v);
};

template <typename T>
struct SeparateEntryCodec {
  static Status read(const Value& v, T& out, Context cx);
  static Value write(const T& t);
  static bool matches(const T& t, const Value& v);

  static Status read_entries(const Object& o, const Skip* skip, T& out, Context cx);
  static Status read_elements(std::span<const Value> elements, T& out, Context cx);
  static void write_entries(const T& t, Object& out);
  static bool matches_entries(const T& t, const Object& o, std::size_t& used);
};

}  // namespace norvane::common::codec
