#include "search-engine/open_stores.h"

#include <algorithm>

#include "search-engine/index_damage.h"

namespace norvane::search_engine {

struct OpenStores::Slot {
  // Held while the store opens or closes: a request for this index waits on it, no other does.
  std::mutex gate;
  // Below, guarded by the stores' mutex.
  std::shared_ptr<IndexStore> store;  // null while closed
  bool opening = false;
  bool removed = false;
  std::uint64_t last_used = 0;
};

// A store taken out of its slot, closed with the slot's gate held, so that the index is opened
// again only once its files are closed.
struct OpenStores::Closing {
  std::shared_ptr<Slot> slot;  // kept until its gate is released, even if removed meanwhile
  std::unique_lock<std::mutex> gate;
  std::shared_ptr<IndexStore> store;  // destroyed first, then the gate released
};

OpenStores::~OpenStores() = default;

std::shared_ptr<OpenStores::Slot> OpenStores::add() {
  auto slot = std::make_shared<Slot>();
  std::lock_guard lock(mutex_);
  slots_.push_back(slot);
  return slot;
}

std::vector<OpenStores::Closing> OpenStores::make_room(std::size_t at_least, const Slot* keep) {
  std::size_t open = 0;
  std::vector<std::shared_ptr<Slot>> idle;
  for (const auto& slot : slots_) {
    if (slot->store || slot->opening) ++open;
    // A store only its slot holds is in no request's hands, and none can take it while mutex_ is held.
    if (slot->store && slot->store.use_count() == 1 && slot.get() != keep) idle.push_back(slot);
  }
  std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a->last_used < b->last_used; });
  std::vector<Closing> closing;
  for (auto& slot : idle) {
    // The index being opened counts among the limit's.
    if (open <= kLimit && closing.size() >= at_least) break;
    // Held by a request that found it opened and is about to take it: not idle after all.
    std::unique_lock gate(slot->gate, std::try_to_lock);
    if (!gate) continue;
    std::shared_ptr<IndexStore> store = std::move(slot->store);
    closing.push_back(Closing{std::move(slot), std::move(gate), std::move(store)});
    --open;
  }
  return closing;
}

Outcome<std::shared_ptr<IndexStore>> OpenStores::get(Slot& slot, const Open& open) {
  {
    std::lock_guard lock(mutex_);
    slot.last_used = ++use_clock_;
    if (slot.removed) return nullptr;
    if (slot.store) return slot.store;
  }
  std::unique_lock gate(slot.gate);
  // Short of descriptors or memory, an idle index is closed to make room, one at a time, and the
  // opening tried again: until the open succeeds, no idle index is left, or as many were closed as
  // may be open (others' requests may keep opening more meanwhile).
  std::optional<HttpError> shortage;
  for (std::size_t tries = 0;; ++tries) {
    {
      std::vector<Closing> closing;
      {
        std::lock_guard lock(mutex_);
        if (slot.removed) return nullptr;
        if (slot.store) return slot.store;  // opened while this request waited
        slot.opening = true;
        closing = make_room(shortage ? 1 : 0);
        if (shortage && (closing.empty() || tries > kLimit)) {
          slot.opening = false;
          return Unexpected(std::move(*shortage));
        }
      }
      // Their files are closed before this index's are opened.
    }
    Outcome<std::unique_ptr<IndexStore>> opened = open();
    std::shared_ptr<IndexStore> store;  // declared before the lock: a store opened in vain closes after it
    std::lock_guard lock(mutex_);
    slot.opening = false;
    if (!opened && opened.error().passing == Passing::shortage) {
      shortage = std::move(opened).error();
      continue;
    }
    if (!opened) return Unexpected(std::move(opened).error());
    store = std::move(opened).value();
    if (slot.removed) return nullptr;
    slot.store = store;
    return store;
  }
}

bool OpenStores::close_idle(const Slot& keep) {
  std::vector<Closing> closing;
  {
    std::lock_guard lock(mutex_);
    closing = make_room(slots_.size(), &keep);
  }
  return !closing.empty();
}

bool OpenStores::holds(const Slot& slot, const std::shared_ptr<IndexStore>& store) {
  std::lock_guard lock(mutex_);
  return !slot.removed && slot.store == store;
}

void OpenStores::remove(Slot& slot) {
  std::shared_ptr<IndexStore> store;  // let go after the lock
  std::lock_guard lock(mutex_);
  slot.removed = true;
  store = std::move(slot.store);
  std::erase_if(slots_, [&](const std::shared_ptr<Slot>& s) { return s.get() == &slot; });
}

RecordedOpen open_recorded(const IndexPlaces& places, const std::string& place, const DocMapping& mapping,
                           std::chrono::milliseconds page_budget) {
  RecordedOpen opened;
  opened.damage = storage_damage(place, true);
  if (opened.damage) return opened;
  std::unique_ptr<IndexFolder> checked;
  opened.store = [&]() -> Outcome<std::unique_ptr<IndexStore>> {
    auto folder = NORVANE_TRY(places.open(place, false));
    // As at creation, the checks open the shards through a hold of their own.
    checked = NORVANE_TRY(folder->held_again());
    // Nothing is made: a shard gone since the check fails the open instead of coming back empty.
    return IndexStore::open(std::move(folder), mapping, OpenMode::existing);
  }();
  if (opened.store) {
    // By place, the name the folder is held by (see index_folder.h).
    opened.damage = page_damage(place, page_budget);
  } else if (opened.store.error().passing == Passing::no && opened.store.error().status != 400) {
    // Whatever else failed the open is the files': what the checks find now, or the failure itself.
    // A link at the place (400) is refused as it is, never set aside.
    opened.damage = checked ? storage_damage(*checked, true) : storage_damage(place, true);
    if (!opened.damage && checked) opened.damage = database_damage(place);
    if (!opened.damage && checked) opened.damage = opened.store.error().message;
  }
  if (opened.damage) opened.store = internal_error("damaged");  // closed before it is set aside
  return opened;
}

}  // namespace norvane::search_engine
