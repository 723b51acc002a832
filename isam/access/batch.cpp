// Batch retrieval: collecting the entries, checking and locking each one,
// handing them out across calls, and freeing the batch.
#include "isam/access/batch.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/access/isam_var_record.h"
#include "isam/access/key_assembly.h"
#include "isam/access/retrieval_state.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/record/record_io.h"
#include "isam/record/record_lock.h"
#include "isam/record/var_record.h"
#include "isam/tree/key_search.h"

namespace {

constexpr int kReject = -1;
constexpr std::int16_t kProfileKeysStored = 0x0001;   // callers pass keys in stored form
// The most room a released batch keeps for the next one: its entry list and
// its key copies (and record scratch).
constexpr std::size_t kKeptListEntries = std::size_t{1} << 16;
constexpr std::size_t kKeptKeyBytes = std::size_t{1} << 18;

// What one batch call works with: the index (none for listed positions) and
// the data file its entries' records lie in.
struct batch_files {
  std::int16_t index = -1;     // -1 for listed positions
  std::int16_t datfile = -1;
  wfils* data = nullptr;
  std::uint16_t key_length = 0;
  bool variable = false;
};

std::int16_t data_file_of(const ixbatstate& b) {
  if (b.kind == IX_BAT_LIST_POSITIONS) return b.index;
  const ixisamentry* e = ixisament(b.index);
  return e != nullptr ? e->row.data_file : -1;
}

// 0, or the error: the index (or listed data file) and its data file must be open.
int files_of(const ixbatstate& b, batch_files& f) {
  wfils* named = tstfnm(b.index);
  if (named == nullptr) return ixWNGV->uerr_cod;
  if (b.kind == IX_BAT_LIST_POSITIONS) {
    if (named->hdr.file_type == IX_TYPE_INDEX) return IX_WRONG_FILE_TYPE;
  } else {
    if (named->hdr.file_type != IX_TYPE_INDEX) return IX_WRONG_FILE_TYPE;
    f.index = b.index;
    f.key_length = named->hdr.key_length;
  }
  f.datfile = data_file_of(b);
  f.data = f.datfile >= 0 ? tstfnm(f.datfile) : nullptr;
  if (f.data == nullptr) return ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_FILNO_NOT_OPEN;
  f.variable = f.data->hdr.file_type == IX_TYPE_VARIABLE;
  return 0;
}

// The handed-out kind a mode word chooses, one of the three or 0.
std::int32_t handout_of(std::int32_t mode) {
  if (mode & IX_BAT_RECORDS) return IX_BAT_RECORDS;
  if (mode & IX_BAT_KEYS) return IX_BAT_KEYS;
  if (mode & IX_BAT_POSITIONS) return IX_BAT_POSITIONS;
  return 0;
}

void put_counts(ixbatstate& b, std::int32_t returned) {
  const std::int32_t counts[3] = {b.matched, b.accepted, returned};
  std::memcpy(b.request, counts, sizeof counts);
}

// The length of the record at `pos` to `len`.
int record_length_of(const batch_files& f, std::uint32_t pos, std::uint32_t& len) {
  if (!f.variable) {
    len = f.data->hdr.record_length;
    return 0;
  }
  len = GTVLEN(f.datfile, pos);
  if (len == 0) return ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_REC_CHANGED;
  return 0;
}

// Reads the `len` bytes of the record at `pos` into `into`.
int read_into(const batch_files& f, std::uint32_t pos, std::uint8_t* into, std::uint32_t len) {
  if (f.variable) return RDVREC(f.datfile, pos, into, static_cast<std::int32_t>(len));
  return ixredrec(*f.data, f.datfile, pos, into);
}

// Reads the record at `pos` into the scratch buffer; its length to `len`.
int read_record(ixbatstate& b, const batch_files& f, std::uint32_t pos, std::uint32_t& len) {
  if (int rc = record_length_of(f, pos, len); rc != 0) return rc;
  if (b.scratch.size() < len) {
    try {
      b.scratch.resize(len);
    } catch (const std::bad_alloc&) {
      return IX_BATCH_NO_MEMORY;
    }
  }
  return read_into(f, pos, b.scratch.data(), len);
}

std::uint32_t entry_size(const ixbatstate& b, const batch_files& f, std::uint32_t record_length) {
  switch (b.handout) {
    case IX_BAT_RECORDS: return record_length + 4 + (f.variable ? 4 : 0);
    case IX_BAT_KEYS: return f.key_length + 4u;
    default: return 4;
  }
}

bool fits(const ixbatstate& b, std::uint32_t size) {
  return size <= static_cast<std::uint32_t>(b.buffer_length - b.written);
}

// Where a handed-out record lies in its entry.
std::uint32_t record_offset(const batch_files& f) { return f.variable ? 8 : 4; }

// Writes one entry at the write position; the record (when handed out) is in
// the scratch buffer, or in its place in the entry already when `in_place`,
// the stored key in `key`. Keys go out in value form.
int put_entry(ixbatstate& b, const batch_files& f, std::uint32_t pos, std::uint32_t record_length,
              const std::uint8_t* key, bool in_place = false) {
  std::uint8_t* out = b.buffer + b.written;
  codec::store_be32(out, pos);
  std::uint32_t size = 4;
  if (b.handout == IX_BAT_RECORDS) {
    if (f.variable) {
      codec::store_be32(out + size, record_length);
      size += 4;
    }
    if (!in_place) std::memcpy(out + size, b.scratch.data(), record_length);
    size += record_length;
  } else if (b.handout == IX_BAT_KEYS) {
    std::memcpy(out + size, key, f.key_length);
    if (uTFRMKEY(f.index, out + size) == nullptr) return ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : ixWNGV->isam_err;
    size += f.key_length;
  }
  b.written += static_cast<std::int32_t>(size);
  return 0;
}

// `addrecno`: appends an entry, with a copy of its stored key when asked.
int add_entry(ixbatstate& b, std::uint32_t pos, const std::uint8_t* key, std::uint16_t key_length) {
  ixbatentry e;
  e.position = pos;
  const std::size_t keys_before = b.keys.size();
  try {
    if (key != nullptr) {
      if (keys_before > IX_BAT_NO_KEY - 1u - key_length) return IX_BATCH_NO_MEMORY;
      e.key_at = static_cast<std::uint32_t>(keys_before);
      b.keys.insert(b.keys.end(), key, key + key_length);
    }
    b.list.push_back(e);
  } catch (const std::bad_alloc&) {
    // The entry is not listed: neither is its key.
    b.keys.resize(keys_before);
    return IX_BATCH_NO_MEMORY;
  }
  return 0;
}

const std::uint8_t* entry_key(const ixbatstate& b, const ixbatentry& e) {
  return e.has_key() ? b.keys.data() + e.key_at : nullptr;
}

// `chkbtvf`: verifies one entry and hands it out when it fits, else lists
// it for a later call. 0 accepted, kReject, or an error.
int check_entry(ixbatstate& b, const batch_files& f, std::uint32_t pos, const std::uint8_t* key) {
  const bool waiting = b.cursor != IX_BAT_NO_CURSOR;
  const bool handing_out = b.handout != 0 && b.operation != IX_BAT_DELETE;
  std::uint32_t record_length = 0;
  bool in_place = false;
  if (!b.verify && b.handout == IX_BAT_RECORDS && handing_out && !waiting) {
    // A record no check can reject, handed out at once where it fits, is
    // read into its entry; otherwise into the scratch buffer.
    if (int rc = record_length_of(f, pos, record_length); rc != 0) return rc;
    if (fits(b, entry_size(b, f, record_length))) {
      if (int rc = read_into(f, pos, b.buffer + b.written + record_offset(f), record_length); rc != 0) return rc;
      in_place = true;
    } else if (int rc = read_record(b, f, pos, record_length); rc != 0) {
      return rc;
    }
  } else if (b.verify) {
    if (int rc = read_record(b, f, pos, record_length); rc != 0) return rc;
    std::uint8_t rebuilt[IX_BAT_KEY_BYTES];
    const int n = frmkey(f.index, b.scratch.data(), rebuilt, pos, record_length);
    if (n == 0 || std::memcmp(rebuilt, key, f.key_length) != 0) return kReject;
  }
  // Keys are copied whenever they may still have to go out: the choice of
  // what is handed out can wait for the first continue.
  const bool keep_key = key != nullptr && (b.handout == IX_BAT_KEYS || b.handout == 0);
  if (handing_out && !waiting) {
    if (fits(b, entry_size(b, f, record_length))) {
      if (int rc = put_entry(b, f, pos, record_length, key, in_place); rc != 0) return rc;
      --b.waiting;
      return add_entry(b, pos, nullptr, 0);
    }
    if (b.kind == IX_BAT_SCAN) {
      b.restart_key.reset(new (std::nothrow) std::uint8_t[f.key_length]);
      if (!b.restart_key) return IX_BATCH_NO_MEMORY;
      std::memcpy(b.restart_key.get(), key, f.key_length);
    }
  }
  if (!waiting) b.cursor = b.list.size();
  return add_entry(b, pos, keep_key ? key : nullptr, f.key_length);
}

void unlock_entry(const batch_files& f, std::uint32_t pos) {
  if (LOKREC(f.datfile, IX_LOKREC_FREE, pos) == IX_UNLOCK_FAILED) uerr(0);
}

// A restarted scan drops the entries that were listed but never handed
// out; they are found again from the saved key.
void drop_unsent(ixbatstate& b, const batch_files& f) {
  if (b.cursor == IX_BAT_NO_CURSOR) return;
  for (std::size_t i = b.cursor; i < b.list.size(); ++i)
    if (b.lock_kind != 0) unlock_entry(f, b.list[i].position);
  // Keys follow the list's order: the first dropped key ends those still needed.
  for (std::size_t i = b.cursor; i < b.list.size(); ++i) {
    if (b.list[i].has_key()) {
      b.keys.resize(b.list[i].key_at);
      break;
    }
  }
  b.list.resize(b.cursor);
  b.cursor = IX_BAT_NO_CURSOR;
}

// `delbat`: deletes every listed record with its keys, through the ISAM
// record operations so that every index of the set follows. A failure ends
// the walk with its ISAM error; the records already deleted leave the list,
// so that the batch holds what is still to be deleted.
int delete_listed(ixbatstate& b) {
  batch_files f;
  if (int rc = files_of(b, f); rc != 0) return rc;
  std::size_t done = 0;
  int rc = 0;
  for (; done < b.list.size(); ++done) {
    const std::uint32_t pos = b.list[done].position;
    if ((rc = SETCURI(f.datfile, pos, nullptr, 0)) != 0) break;
    if (f.variable) {
      const std::uint32_t len = GTVLEN(f.datfile, pos);
      if (len == 0) {
        rc = ierr(ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_REC_CHANGED, f.datfile);
        break;
      }
      try {
        if (b.scratch.size() < len) b.scratch.resize(len);
      } catch (const std::bad_alloc&) {
        rc = IX_BATCH_NO_MEMORY;
        break;
      }
      if ((rc = REDVREC(f.datfile, b.scratch.data(), static_cast<std::int32_t>(len))) != 0) break;
      if ((rc = DELVREC(f.datfile)) != 0) break;
    } else {
      try {
        if (b.scratch.size() < f.data->hdr.record_length) b.scratch.resize(f.data->hdr.record_length);
      } catch (const std::bad_alloc&) {
        rc = IX_BATCH_NO_MEMORY;
        break;
      }
      if ((rc = RRDREC(f.datfile, b.scratch.data())) != 0) break;
      if ((rc = DELREC(f.datfile)) != 0) break;
    }
  }
  if (b.lock_kind != 0)
    for (std::size_t i = 0; i < done; ++i) unlock_entry(f, b.list[i].position);
  b.list.erase(b.list.begin(), b.list.begin() + static_cast<std::ptrdiff_t>(done));
  b.cursor = b.list.empty() ? IX_BAT_NO_CURSOR : 0;
  if (rc != 0) return rc;
  put_counts(b, static_cast<std::int32_t>(done));
  ixbatrelease(b, true);
  return 0;
}

// Listed items of the kinds 0x0200 and 0x0400.
struct listed_items {
  std::uint8_t* first = nullptr;
  std::int32_t count = 0;
  std::uint32_t stride = 0;
  std::uint8_t* at(std::int32_t i) const { return first + static_cast<std::size_t>(i) * stride; }
};

// Transforms a caller's key in place unless the caller passes stored keys.
int to_stored(std::int16_t index, std::uint8_t* key) {
  if (ixWNGV->user_profile & kProfileKeysStored) return 0;
  if (TFRMKEY(index, key) == nullptr) return ixWNGV->isam_err != 0 ? ixWNGV->isam_err : ixWNGV->uerr_cod;
  return 0;
}

// `frsbat`: collects the batch. `operation` 2 restarts a scan from its saved key.
int collect(ixbatstate& b, int operation) {
  if (b.kind == IX_BAT_UNSUPPORTED) return IX_BATCH_KIND;
  if (operation != IX_BAT_RETRIEVE && operation != IX_BAT_DELETE) {
    if (operation != IX_BAT_CONTINUE || b.kind != IX_BAT_SCAN) return IX_BATCH_OPERATION;
    if (!b.restart_key) {
      ixbatrelease(b, b.keep_locks);
      return IX_BATCH_EXHAUSTED;
    }
  }
  batch_files f;
  if (int rc = files_of(b, f); rc != 0) return rc;
  if (f.key_length > IX_BAT_KEY_BYTES) return IX_BATCH_NO_REQUEST;
  b.operation = operation == IX_BAT_DELETE ? IX_BAT_DELETE : IX_BAT_RETRIEVE;

  std::uint8_t target[IX_BAT_KEY_BYTES] = {};
  std::uint8_t found[IX_BAT_KEY_BYTES] = {};
  int partial = f.key_length;
  listed_items items;
  std::uint32_t pos = 0;
  std::int32_t item = 0;
  auto* raw = static_cast<std::uint8_t*>(b.request);

  if (b.kind == IX_BAT_LIST_POSITIONS || b.kind == IX_BAT_LIST_KEYS) {
    std::memcpy(&items.count, raw, sizeof items.count);
    items.first = raw + IX_BAT_LIST_ITEMS;
    items.stride = b.kind == IX_BAT_LIST_POSITIONS ? 4u : f.key_length;
  } else {
    auto* req = static_cast<BATREQ*>(b.request);
    if (b.restart_key) {
      std::memcpy(target, b.restart_key.get(), f.key_length);
      b.restart_key.reset();
      drop_unsent(b, f);
    } else {
      partial = std::clamp<int>(req->partial_length, 0, f.key_length);
      if (int rc = to_stored(f.index, req->key); rc != 0) return rc;
      std::memset(req->key + partial, 0, static_cast<std::size_t>(IX_BAT_KEY_BYTES - partial));
      std::memcpy(target, req->key, f.key_length);
    }
    pos = GTEKEY(f.index, target, found);
  }

  // The next listed item: its position, or its key looked up. False when the list is used up.
  auto next_listed = [&]() -> int {
    for (; item < items.count; ++item) {
      std::uint8_t* it = items.at(item);
      if (b.kind == IX_BAT_LIST_POSITIONS) {
        std::memcpy(&pos, it, 4);
        ++item;
        return 0;
      }
      if (int rc = to_stored(f.index, it); rc != 0) return rc;
      pos = EQLKEY(f.index, it);
      if (pos == 0 && ixWNGV->uerr_cod != 0) return ixWNGV->uerr_cod;
      if (pos != 0) {
        std::memcpy(found, it, f.key_length);
        ++item;
        return 0;
      }
    }
    pos = 0;
    return 0;
  };
  const bool listed = items.first != nullptr;
  if (listed) {
    if (int rc = next_listed(); rc != 0) return rc;
  }

  b.matched = b.accepted = b.waiting = 0;
  // One entry at `pos`: false ends the walk, with `failed` set when it failed.
  int failed = 0;
  auto visit = [&](std::uint32_t at) {
    pos = at;
    if (b.kind == 0 && std::memcmp(found, target, static_cast<std::size_t>(partial)) != 0) return false;
    if (b.restart_key) return false;
    ++b.matched;
    bool take = true;
    if (b.lock_kind != 0) {
      if (LOKREC(f.datfile, b.lock_kind, pos) != 0) {
        if (b.lock_strict) {
          ixbatrelease(b, false);
          failed = IX_BATCH_LOCK;
          return false;
        }
        take = false;
      }
    }
    if (take) {
      ++b.accepted;
      ++b.waiting;
      const int rc = check_entry(b, f, pos, listed && b.kind == IX_BAT_LIST_POSITIONS ? nullptr : found);
      if (rc == kReject) {
        --b.matched;
        --b.accepted;
        --b.waiting;
        if (b.lock_kind != 0) unlock_entry(f, pos);
      } else if (rc != 0) {
        ixbatrelease(b, false);
        failed = rc;
        return false;
      }
    }
    return true;
  };
  if (listed) {
    while (pos != 0 && visit(pos)) {
      if (int rc = next_listed(); rc != 0) return rc;
    }
  } else if (pos != 0 && visit(pos)) {
    // The index walk's steps are one engine walk, which looks each leaf up
    // once for the steps within it: an entry's checks and reads change no node.
    const auto taker = [](void* context, std::uint32_t at) { return (*static_cast<decltype(visit)*>(context))(at); };
    NXTKEYS(f.index, found, taker, &visit);
  }
  if (failed != 0) return failed;
  if (!listed && ixWNGV->uerr_cod != 0) return ixWNGV->uerr_cod;
  put_counts(b, b.accepted - b.waiting);
  if (b.matched == 0) return IX_NO_MORE;
  return operation == IX_BAT_DELETE ? delete_listed(b) : 0;
}

// `nxtbat`: hands out listed entries from the delivery cursor.
int hand_out(ixbatstate& b, std::int32_t mode) {
  if (b.handout == 0) b.handout = handout_of(mode);
  if (b.handout == 0) return IX_BATCH_NOTHING;
  if (b.cursor == IX_BAT_NO_CURSOR || b.cursor >= b.list.size()) {
    ixbatrelease(b, b.keep_locks);
    return IX_BATCH_EXHAUSTED;
  }
  batch_files f;
  if (int rc = files_of(b, f); rc != 0) return rc;
  std::int32_t sent = 0;
  while (b.cursor < b.list.size()) {
    const ixbatentry& e = b.list[b.cursor];
    if (b.handout == IX_BAT_KEYS && !e.has_key()) return IX_BATCH_NOTHING;
    std::uint32_t record_length = 0;
    if (b.handout == IX_BAT_RECORDS) {
      if (int rc = read_record(b, f, e.position, record_length); rc != 0) return rc;
    }
    if (!fits(b, entry_size(b, f, record_length))) {
      if (b.handout == IX_BAT_RECORDS && sent == 0) return IX_BATCH_BUFFER;
      break;
    }
    if (int rc = put_entry(b, f, e.position, record_length, entry_key(b, e)); rc != 0) return rc;
    ++b.cursor;
    --b.waiting;
    ++sent;
  }
  if (b.cursor >= b.list.size()) b.cursor = IX_BAT_NO_CURSOR;
  put_counts(b, sent);
  return 0;
}

}  // namespace

void ixbatrelease(ixbatstate& b, bool keep_locks) {
  if (b.lock_kind != 0 && !keep_locks && b.index >= 0 && !b.list.empty()) {
    const std::int16_t saved = ixWNGV->uerr_cod;
    const std::int16_t datfile = tstfnm(b.index) != nullptr ? data_file_of(b) : -1;
    if (datfile >= 0 && tstfnm(datfile) != nullptr) {
      batch_files f;
      f.datfile = datfile;
      for (const ixbatentry& e : b.list) unlock_entry(f, e.position);
    }
    ixWNGV->uerr_cod = saved;
  }
  // The next batch of the number reuses the room of a list of ordinary size:
  // walk after walk then grows no list afresh.
  std::vector<ixbatentry> list = std::move(b.list);
  std::vector<std::uint8_t> keys = std::move(b.keys);
  std::vector<std::uint8_t> scratch = std::move(b.scratch);
  b = ixbatstate{};
  if (list.capacity() <= kKeptListEntries) {
    list.clear();
    b.list = std::move(list);
  }
  if (keys.capacity() <= kKeptKeyBytes) {
    keys.clear();
    b.keys = std::move(keys);
  }
  if (scratch.capacity() <= kKeptKeyBytes) {
    scratch.clear();
    b.scratch = std::move(scratch);
  }
}

int BATSET(std::int16_t filno, void* request, void* buffer, std::int32_t buffer_length, std::int32_t mode) {
  if (ixWNGV == nullptr) return IX_NOT_INITIALISED;
  uerr(0);
  ixretrievals* r = ixretrievalsof();
  if (r == nullptr) return ierr(IX_BATCH_NO_MEMORY, filno);
  ixbatstate& b = r->batch;
  const int operation = mode & IX_BAT_OPERATION;
  if (operation != IX_BAT_FREE && request == nullptr) return ierr(IX_BATCH_NO_REQUEST, filno);

  if (operation == IX_BAT_FREE || operation == IX_BAT_CONTINUE) {
    if (b.operation == 0) return ierr(IX_BATCH_ABSENT, filno);
    if (operation == IX_BAT_FREE) {
      ixbatrelease(b, (mode & IX_BAT_KEEP_LOCKS) != 0);
      return ierr(0, filno);
    }
    b.request = request;
    b.buffer = static_cast<std::uint8_t*>(buffer);
    b.buffer_length = buffer != nullptr ? std::max(buffer_length, 0) : 0;
    b.written = 0;
    return ierr(b.kind == IX_BAT_SCAN ? collect(b, IX_BAT_CONTINUE) : hand_out(b, mode), filno);
  }
  if (b.operation != 0) {
    // A retrieval batch of which nothing or everything went out may still be deleted.
    const bool untouched_or_done = b.cursor == IX_BAT_NO_CURSOR || b.cursor == 0;
    if (operation == IX_BAT_DELETE && b.operation == IX_BAT_RETRIEVE && untouched_or_done) {
      b.request = request;
      b.operation = IX_BAT_DELETE;
      return ierr(delete_listed(b), filno);
    }
    return ierr(IX_BATCH_BUSY, filno);
  }

  b.request = request;
  b.buffer = static_cast<std::uint8_t*>(buffer);
  b.buffer_length = buffer != nullptr ? std::max(buffer_length, 0) : 0;
  b.written = 0;
  b.index = filno;
  b.verify = (mode & IX_BAT_VERIFY) != 0;
  b.handout = handout_of(mode);
  b.lock_kind = (mode & IX_BAT_LOCK_READ) ? IX_LOKREC_READ : (mode & IX_BAT_LOCK_WRITE) ? IX_LOKREC_WRITE : 0;
  b.lock_strict = (mode & IX_BAT_LOCK_STRICT) != 0;
  b.kind = mode & IX_BAT_KINDS;
  b.keep_locks = (mode & IX_BAT_KEEP_LOCKS) != 0;
  b.cursor = IX_BAT_NO_CURSOR;
  if (b.kind == IX_BAT_LIST_POSITIONS) {
    if (b.handout != IX_BAT_RECORDS && operation != IX_BAT_DELETE) {
      b = ixbatstate{};
      return ierr(IX_BATCH_NO_REQUEST, filno);
    }
    b.verify = false;
  }
  const int rc = collect(b, operation);
  // A batch that never started holds nothing and stays free.
  if (rc != 0 && rc != IX_NO_MORE && b.list.empty()) b = ixbatstate{};
  return ierr(rc, filno);
}
