#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "search-engine/doc_mapping.h"
#include "search-engine/http_error.h"
#include "search-engine/index_place.h"
#include "search-engine/index_store.h"

namespace norvane::search_engine {

// The stores of a node's indexes, of which only a few have their files open at once: each keeps
// about twenty descriptors, and the worker keeps an index per local history (the guest's and every
// account's ever signed in on this computer), so their number is not limited. Past the limit, the
// index used least recently that no request holds is closed, and opened again when next used.
// Opening and closing take seconds on a large index, and run outside the table's lock: a request
// waits only for the opening or closing of the index it asks for, never for another's.
class OpenStores {
 public:
  // The most indexes whose files are open (or opening) at once.
  static constexpr std::size_t kLimit = 8;

  // One index's entry; its store is closed until first asked for.
  struct Slot;
  std::shared_ptr<Slot> add();

  // Opens a closed store.
  using Open = std::function<Outcome<std::unique_ptr<IndexStore>>()>;
  // The slot's store, opened with `open` when closed: by one request at a time, the others for
  // the same index wait for it and take what it opened. Null once the slot is removed (also by
  // `open` itself), or `open`'s failure. Closing others to make room for it happens here too: for
  // the limit, and one idle index at a time while `open` fails for a shortage.
  Outcome<std::shared_ptr<IndexStore>> get(Slot& slot, const Open& open);

  // Closes every store that no request holds but `keep`'s, for a use of it that ran short of
  // descriptors or memory; whether any was.
  bool close_idle(const Slot& keep);

  // Whether `store` is the slot's open store, which the slot still holds.
  bool holds(const Slot& slot, const std::shared_ptr<IndexStore>& store);

  // The slot's index is gone: its store is let go (closed once no request holds it) and never
  // opened again.
  void remove(Slot& slot);

  ~OpenStores();

 private:
  struct Closing;
  // Takes the stores to close so that the limit holds with the one being opened, and at least
  // `at_least`: the least recently used that no request holds and that is not being opened or
  // closed. Called with mutex_ held; they are closed after.
  std::vector<Closing> make_room(std::size_t at_least, const Slot* keep = nullptr);

  std::mutex mutex_;  // guards the slots' state, never held while a store opens or closes
  std::vector<std::shared_ptr<Slot>> slots_;
  std::uint64_t use_clock_ = 0;
};

// What opening an index the metastore records found.
struct RecordedOpen {
  Outcome<std::unique_ptr<IndexStore>> store = internal_error("not opened");
  // Why its storage is damaged, when it is (the store is then not opened): it is to be set aside.
  std::optional<std::string> damage;
};

// Opens the store of a recorded index at its canonical place, with the checks of the engine's
// start, at start and whenever it is opened again: its folder and every shard must be there and
// hold a database whose pages SQLite's checks find whole (see index_damage.h), each check for at
// most `page_budget`. The shards are opened without being made, so that one removed after the
// checks fails the open. An open that fails for anything but a passing cause (see HttpError) or a
// link at the place finds the index damaged.
RecordedOpen open_recorded(const IndexPlaces& places, const std::string& place, const DocMapping& mapping,
                           std::chrono::milliseconds page_budget);

}  // namespace norvane::search_engine
