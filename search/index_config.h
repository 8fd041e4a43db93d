#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <filesystem>

#include "common/json/value.h"
#include "common/result.h"

namespace norvane::search {

// The configuration of a local history's index: twelve stored fields in strict mode, `text`
// tokenized for full-text search, the rest raw; `message_id` fast for the id lookup.
common::json::Value index_config(const boost::uuids::uuid& user, std::string_view index_uri,
                                 std::uint64_t heap_bytes);

// The configuration for an index kept in `directory`/<uuid>/index.
Result<common::json::Value> local_index_config(const std::filesystem::path& directory,
                                               const boost::uuids::uuid& user, std::uint64_t heap_bytes);

// The wanted configuration with the existing index's storage URI as stored, provided both name
// the same place.
Result<common::json::Value> index_update_config(const common::json::Value& wanted,
                                                const common::json::Value& existing);

// The existing index must keep `message_id` as a fast field.
Status require_fast_message_id(const common::json::Value& existing);

bool has_compatible_index_schema(const common::json::Value& existing);

bool has_current_index_resources(const common::json::Value& existing, const common::json::Value& wanted);

}  // namespace norvane::search
