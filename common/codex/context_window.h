/*
 * The window id is the record's only key, and it is required.
 */
#pragma once

#include <string>

#include "common/codec/codec.h"

namespace norvane::common::codex {

// The context window a session runs in.
struct ContextWindow {
  std::string window_id;

  friend bool operator==(const ContextWindow&, const ContextWindow&) = default;
};

constexpr auto codec_schema(codec::Type<ContextWindow>) {
  return codec::record<ContextWindow>("struct ContextWindow", codec::closed,
                                      codec::required("window_id", &ContextWindow::window_id));
}

}  // namespace norvane::common::codex
