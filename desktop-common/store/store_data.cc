/*
 * Builds a new store's data from defaults plus a freshly drawn instance id.
 */
#include "desktop-common/store/store_data.h"

#include "desktop-common/store/app_snapshot.h"

namespace norvane::desktop {

StoreData StoreData::starting() {
  StoreData data;
  data.instance_id = new_instance_id();
  return data;
}

}  // namespace norvane::desktop
