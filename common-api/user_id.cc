#include "common-api/user_id.h"

namespace norvane::common_api {

Uuid user_id_from_subject(std::string_view subject) { return Uuid::v5(kUserIdNamespace, subject); }

}  // namespace norvane::common_api
