// The numbered tables of batches and sets: one saved state per number, the
// current number's state held apart so that the operations work on it
// directly.
#include <new>
#include <utility>

#include "isam/access/batch.h"
#include "isam/access/isam_set_links.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_set.h"
#include "isam/access/retrieval_state.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"

// Defined where ixretrievals is a complete type, which delete needs in order to run the members'
// destructors.
void ixretrievals_free::operator()(ixretrievals* r) const { delete r; }

ixretrievals* ixretrievalsof() {
  if (ixWNGV == nullptr || ixWNGV->isam == nullptr) return nullptr;
  auto& owner = ixWNGV->isam->retrievals;
  // A failed allocation leaves the owner empty, so the next call tries again.
  if (!owner) owner.reset(new (std::nothrow) ixretrievals);
  return owner.get();
}

namespace {

template <class State>
int bucket_of(std::int32_t number) {
  // The remainder takes the sign of the dividend: -1 gives -1, which the next line turns into the
  // last bucket.
  const int b = static_cast<int>(number % IX_RETRIEVAL_BUCKETS);
  return b < 0 ? b + IX_RETRIEVAL_BUCKETS : b;
}

// `getsavbat`: the slot of `number`, added empty when there is none.
template <class State>
ixretrslot<State>* slot_of(ixretrtable<State>& table, std::int32_t number) {
  auto& bucket = table.buckets[bucket_of<State>(number)];
  for (auto& slot : bucket)
    if (slot->number == number) return slot.get();
  try {
    // Each slot is its own allocation, so its address survives growth of the bucket's vector;
    // current_slot relies on that.
    auto slot = std::unique_ptr<ixretrslot<State>>(new ixretrslot<State>);
    slot->number = number;
    bucket.push_back(std::move(slot));
    return bucket.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

template <class State>
int alloc_table(std::unique_ptr<ixretrtable<State>>& table) {
  if (table) return IX_TABLE_EXISTS;
  table.reset(new (std::nothrow) ixretrtable<State>);
  if (!table) return IX_TABLE_NO_MEMORY;
  ixretrslot<State>* zero = slot_of(*table, 0);
  if (zero == nullptr) {
    // Dropping the table keeps the rule that an existing table has a slot 0 and a current slot,
    // and lets a later call start afresh.
    table.reset();
    return IX_TABLE_NO_MEMORY;
  }
  // The present state stays where it is: it is slot 0's from now on.
  table->current_slot = zero;
  return 0;
}

template <class State>
int change_to(std::unique_ptr<ixretrtable<State>>& table, State& current, std::int32_t number) {
  if (!table) {
    if (int rc = alloc_table(table); rc != 0) return rc;
  }
  if (table->current_slot != nullptr && table->current_slot->number == number) return 0;
  // The slot is obtained before anything is swapped, so lack of memory leaves the current state
  // and number as they were.
  ixretrslot<State>* next = slot_of(*table, number);
  if (next == nullptr) return IX_TABLE_NO_MEMORY;
  // Going from 0 to 5 with state A current and B saved in slot 5, this swap parks A in slot 0 and
  // the next brings B into `current`. A slot just added for 5 makes `current` an empty state
  // instead.
  if (table->current_slot != nullptr) std::swap(table->current_slot->state, current);
  std::swap(current, next->state);
  table->current_slot = next;
  return 0;
}

// Every saved state is made current in turn and released, then the table goes.
template <class State, class Release>
void free_table(std::unique_ptr<ixretrtable<State>>& table, State& current, Release release) {
  if (table) {
    // Puts the live state back in its own slot first, so the loop treats the current number like
    // the others and releases its state once.
    if (table->current_slot != nullptr) std::swap(table->current_slot->state, current);
    for (auto& bucket : table->buckets)
      for (auto& slot : bucket) {
        std::swap(slot->state, current);
        release(current);
        current = State{};
      }
    table.reset();
  }
  // Without a table this releases the only state there is; after the loop `current` is already
  // empty, so `release` must accept an empty state.
  release(current);
  current = State{};
}

}  // namespace

int ALCBAT() {
  ixretrievals* r = ixretrievalsof();
  if (r == nullptr) return IX_TABLE_NO_MEMORY;
  return alloc_table(r->batches);
}

int CHGBAT(std::int32_t number) {
  ixretrievals* r = ixretrievalsof();
  if (r == nullptr) return IX_TABLE_NO_MEMORY;
  return change_to(r->batches, r->batch, number);
}

int FREBAT() {
  // Reads the pointer directly instead of calling ixretrievalsof, which would create the state
  // just to free it.
  if (ixretrievals* r = ixWNGV != nullptr && ixWNGV->isam != nullptr ? ixWNGV->isam->retrievals.get() : nullptr)
    free_table(r->batches, r->batch, [](ixbatstate& b) { ixbatrelease(b, false); });
  // Comes after the releases, so an ISAM error left by one of them does not outlast the call.
  ierr(0, 0);
  return 0;
}

int ALCSET() {
  ixretrievals* r = ixretrievalsof();
  if (r == nullptr) return IX_TABLE_NO_MEMORY;
  return alloc_table(r->sets);
}

int CHGSET(std::int32_t number) {
  ixretrievals* r = ixretrievalsof();
  if (r == nullptr) return IX_TABLE_NO_MEMORY;
  return change_to(r->sets, r->set, number);
}

int FRESET() {
  if (ixretrievals* r = ixWNGV != nullptr && ixWNGV->isam != nullptr ? ixWNGV->isam->retrievals.get() : nullptr)
    free_table(r->sets, r->set, [](ixsetstate&) {});
  ierr(0, 0);
  return 0;
}

void ixfreeretrievals() {
  FREBAT();
  FRESET();
}
