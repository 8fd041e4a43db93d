#pragma once

#include <tuple>

#include "common/codec/record.h"

namespace norvane::common::claude {

// The keys with which every Claude Code conversation line names its session and where it ran, in
// the order the lines hold them: a fragment of the tables of the user, assistant, system and
// attachment records. A user line names its session near its start, so its table declares
// "sessionId" there and takes the fragment without it.
enum class SessionIdKey : bool { included, declared_elsewhere };

template <typename R, SessionIdKey kSessionId = SessionIdKey::included>
constexpr auto session_envelope() {
  using codec::required;
  if constexpr (kSessionId == SessionIdKey::included) {
    return std::tuple(required("userType", &R::user_type), required("entrypoint", &R::entrypoint),
                      required("cwd", &R::cwd), required("sessionId", &R::session_id),
                      required("version", &R::version), required("gitBranch", &R::git_branch));
  } else {
    return std::tuple(required("userType", &R::user_type), required("entrypoint", &R::entrypoint),
                      required("cwd", &R::cwd), required("version", &R::version),
                      required("gitBranch", &R::git_branch));
  }
}

}  // namespace norvane::common::claude
