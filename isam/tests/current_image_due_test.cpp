// A record read leaves most indexes' current key images to be formed when
// first needed. These tests run the same calls twice, once with every image
// formed at the read and once with images left waiting, and require the
// same answers, errors, records, current keys, images, positions and
// indexes of both, whichever call is the first to need an image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/current_position.h"
#include "isam/access/isam_context.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_set.h"
#include "isam/access/key_source.h"
#include "isam/control/file_control.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/tests/support/engine_test_support.h"
#include "isam/tree/key_search.h"

namespace isam::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kLength = 24;
constexpr int kIndexes = 4;

// Record: id (u32 at 0, unique), code (8 bytes at 4, upper case, unique),
// group (u32 at 12, duplicates), quantity (u32 at 16, duplicates, null key
// 0: a record of quantity 0 gets no key there, so its image is formed at
// once and the one before it must have left its current key).
struct DueSet {
  explicit DueSet(const std::string& folder) : file(folder + "/due") {
    const std::int16_t lengths[kIndexes] = {4, 8, 8, 8};
    for (int i = 0; i < kIndexes; ++i) {
      indexes[i].key_length = lengths[i];
      indexes[i].segment_count = 1;
      indexes[i].segments = &segments[i];
    }
    indexes[2].duplicates = 1;
    indexes[3].duplicates = 1;
    indexes[3].null_key = 1;
    def.file_name = file.c_str();
    def.record_length = kLength;
    def.index_count = kIndexes;
    def.indexes = indexes;
  }
  std::string file;
  iseg segments[kIndexes] = {{0, 4, 1}, {4, 8, 2}, {12, 4, 1}, {16, 4, 1}};
  iidx indexes[kIndexes];
  ifil def;
};

Bytes record(std::uint32_t id, std::uint32_t code, std::uint32_t group, std::uint32_t quantity) {
  Bytes r(kLength, 0);
  codec::store_be32(r.data(), id);
  char text[9];
  std::snprintf(text, sizeof text, "c%07u", code % 10000000u);
  std::memcpy(r.data() + 4, text, 8);
  codec::store_be32(r.data() + 12, group);
  codec::store_be32(r.data() + 16, quantity);
  return r;
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

class CurrentImageDue : public EngineTest {
 protected:
  void TearDown() override {
    ixdeferimages = true;
    ixreformfoundkeys = false;
    if (SWTISAM("other") == 0) CLISAM();
    if (SWTISAM("main") == 0) CLISAM();
    EngineTest::TearDown();
  }

  // Two instances on one set opened shared, "main" current; with
  // exclusive_, "main" alone holds the set exclusively.
  void open_set(const std::string& folder) {
    std::filesystem::create_directories(folder);
    DueSet set(folder);
    ASSERT_EQ(REGISAM("main"), 0);
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(CREIFIL(&set.def), 0);
    d_ = set.def.result_filno;
    for (std::uint32_t id = 10; id <= 200; id += 10)
      ASSERT_EQ(ADDREC(d_, record(id, id, id % 3, id % 40 == 0 ? 0 : id).data()), 0);
    const std::string name = tstfnm(d_)->name;
    ASSERT_EQ(CLISAM(), 0);
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    if (exclusive_) {
      ASSERT_EQ(OPNRFIL(-1, name.c_str(), 0), d_);
      return;
    }
    ASSERT_EQ(OPNRFIL(-1, name.c_str(), IX_FM_SHARED), d_);
    ASSERT_EQ(REGISAM("other"), 0);
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(OPNRFIL(-1, name.c_str(), IX_FM_SHARED), d_);
    ASSERT_EQ(SWTISAM("main"), 0);
  }
  void close_set() {
    if (exclusive_) {
      CLISAM();
      ASSERT_EQ(UNRISAM("main"), 0);
      return;
    }
    ASSERT_EQ(SWTISAM("other"), 0);
    CLISAM();
    ASSERT_EQ(UNRISAM("other"), 0);
    ASSERT_EQ(SWTISAM("main"), 0);
    CLISAM();
    ASSERT_EQ(UNRISAM("main"), 0);
  }

  template <class Pick>
  std::uint32_t some_position(Pick& pick) const {
    return positions_.empty() ? 0 : positions_[static_cast<std::size_t>(pick(static_cast<int>(positions_.size())))];
  }

  std::int16_t index(int i) const { return static_cast<std::int16_t>(d_ + 1 + i); }

  // What a caller and the engine's state show of the current record and
  // every index; reading it forms whatever waits.
  std::string state() {
    std::string s = "current " + std::to_string(GETCURP(d_));
    for (int i = 0; i < kIndexes; ++i) {
      const std::int16_t k = index(i);
      std::uint8_t key[16] = {};
      const int rc = GETCURKL(k, key);
      if (tstfnm(k) == nullptr) {
        s += " | " + std::to_string(i) + ": not open " + std::to_string(rc);
        continue;
      }
      wfils& f = *tstfnm(k);
      s += " | " + std::to_string(i) + ": key " + std::to_string(rc) + " " + hex(key, f.hdr.key_length) + " node " +
           std::to_string(f.cur_node) + "/" + std::to_string(f.cur_entry);
      std::int16_t length = 0;
      const std::uint8_t* image = GETCURK(k, nullptr, &length);
      s += " image " + (image != nullptr ? hex(image, length) : std::string("none"));
      s += " held " + std::to_string(f.key_image_held[0]) + std::to_string(f.key_image_held[1]);
      const std::uint8_t* second = ixgetmp(k);
      s += " second " + (second != nullptr ? hex(second, f.hdr.key_length) : std::string("none"));
    }
    return s;
  }

  // Every index's keys and positions, in key order.
  std::string indexes() {
    std::string s;
    for (int i = 0; i < kIndexes; ++i) {
      std::uint8_t key[16];
      s += "index " + std::to_string(i) + ":";
      for (std::uint32_t at = FRSKEY(index(i), key); at != 0; at = NXTKEY(index(i), key))
        s += " " + hex(key, tstfnm(index(i))->hdr.key_length) + "@" + std::to_string(at);
      s += "\n";
    }
    return s;
  }

  // One call chosen by `rng`, with what it answered and left as errors.
  std::string step(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto id = [&] { return static_cast<std::uint32_t>(5 * pick(46)); };   // 0..225: some missing
    auto any_file = [&] { return pick(kIndexes + 1) == 0 ? d_ : index(pick(kIndexes)); };
    Bytes out(kLength);
    std::string what;
    int rc = 0;
    bool read = false;   // a record read into `out`
    auto shown = [&](int code) { return code == 0 ? std::to_string(codec::load_be32(out.data())) : std::string("-"); };
    switch (pick(18)) {
      case 0: {
        Bytes key(8, 0);
        codec::store_be32(key.data(), id());
        rc = EQLREC(index(0), key.data(), out.data());
        what = "equal by id " + shown(rc);
        read = true;
        break;
      }
      case 1: {
        Bytes key(8, 0);
        codec::store_be32(key.data(), static_cast<std::uint32_t>(pick(4)));
        int (*finds[])(std::int16_t, void*, void*) = {GTEREC, GTREC, LTEREC, LTREC};
        const int f = pick(4);
        rc = finds[f](index(2 + pick(2)), key.data(), out.data());
        what = "find " + std::to_string(f) + " " + shown(rc);
        read = true;
        break;
      }
      case 2:
      case 3: {
        const std::int16_t filno = any_file();
        int (*walks[])(std::int16_t, void*) = {NXTREC, PRVREC, FRSREC, LSTREC};
        const int w = pick(4);
        rc = walks[w](filno, out.data());
        what = "walk " + std::to_string(w) + " of " + std::to_string(filno) + " " + shown(rc);
        read = true;
        break;
      }
      case 4: {
        const std::uint32_t at = some_position(pick);
        rc = REDIREC(d_, at, out.data());
        what = "at " + std::to_string(at) + " " + shown(rc);
        read = true;
        break;
      }
      case 5:
        rc = RRDREC(d_, out.data());
        what = "again " + shown(rc);
        read = true;
        break;
      case 6: {
        Bytes changed = record(pick(3) == 0 ? id() : last_id_, pick(2) == 0 ? id() : last_id_,
                               static_cast<std::uint32_t>(pick(4)), pick(3) == 0 ? 0u : id());
        rc = RWTREC(d_, changed.data());
        what = "rewrite";
        break;
      }
      case 7:
        rc = DELREC(d_);
        what = "delete";
        break;
      case 8: {
        const std::uint32_t n = id();
        Bytes added = record(n, n, n % 3, pick(3) == 0 ? 0u : n);
        rc = ADDREC(d_, added.data());
        if (rc == 0) positions_.push_back(GETCURP(d_));
        what = "add " + std::to_string(n);
        break;
      }
      case 9: {
        std::uint8_t key[16] = {};
        const std::int16_t k = index(pick(kIndexes));
        const std::uint32_t at = pick(2) == 0 ? NXTKEY(k, key) : PRVKEY(k, key);
        what = "key step " + std::to_string(at) + " " + hex(key, tstfnm(k)->hdr.key_length);
        break;
      }
      case 10:
        rc = UPDCURI(d_, pick(3));
        what = "updcuri";
        break;
      case 11:
        rc = contexts_ < 3 ? OPNICON(d_, -1, -1) : CHGICON(static_cast<std::int16_t>(pick(contexts_)));
        if (contexts_ < 3 && rc >= 0) ++contexts_;
        what = "context";
        break;
      case 12: {
        std::int16_t length = 0;
        const std::uint8_t* image = GETCURK(index(pick(kIndexes)), nullptr, &length);
        what = "image " + (image != nullptr ? hex(image, length) : std::string("none"));
        break;
      }
      case 13: {
        const std::uint32_t at = some_position(pick);
        rc = SETCURI(d_, at, nullptr, 0);
        what = "position " + std::to_string(at);
        break;
      }
      case 14: {
        // Another user changes or deletes a record between this one's read and its use.
        if (exclusive_) return "no other user";
        if (SWTISAM("other") != 0) return "no switch";
        Bytes key(8, 0);
        codec::store_be32(key.data(), id());
        rc = EQLREC(index(0), key.data(), out.data());
        if (rc == 0) {
          Bytes changed = out;
          codec::store_be32(changed.data() + 12, static_cast<std::uint32_t>(pick(4)));
          rc = pick(2) == 0 ? RWTREC(d_, changed.data()) : DELREC(d_);
        }
        what = "other user";
        if (SWTISAM("main") != 0) return "no switch back";
        break;
      }
      case 15: {
        std::uint8_t key[16] = {};
        const std::int16_t k = index(pick(kIndexes));
        if (GETCURKL(k, key) == 0) {
          const std::uint32_t at = pick(2) == 0 ? GTKEY(k, key, key) : LTKEY(k, key, key);
          what = "key around " + std::to_string(at);
        }
        break;
      }
      case 16:
        // The rows the kept judgements of the indexes came from may have
        // changed: each is judged again at the next read.
        ixkeyrowschanged();
        what = "rows changed";
        break;
      default:
        what = state();
        break;
    }
    if (read && rc == 0) last_id_ = codec::load_be32(out.data());
    const ixinstblk& inst = *ixWNGV;
    return what + " rc " + std::to_string(rc) + " errors " + std::to_string(inst.uerr_cod) + "/" +
           std::to_string(inst.isam_err) + "/" + std::to_string(inst.isam_fil);
  }

  // The calls of `seed`, with images formed at the read or left waiting.
  std::vector<std::string> run(unsigned seed, bool defer, const std::string& folder) {
    ixdeferimages = defer;
    positions_.clear();
    contexts_ = 0;
    last_id_ = 10;
    std::vector<std::string> trace;
    open_set(folder);
    if (HasFatalFailure()) return trace;
    std::uint8_t key[4];
    for (std::uint32_t p = FRSKEY(index(0), key); p != 0; p = NXTKEY(index(0), key)) positions_.push_back(p);
    std::mt19937 rng(seed);
    const int calls = 4 + static_cast<int>(rng() % 60);
    for (int i = 0; i < calls; ++i) trace.push_back(step(rng));
    trace.push_back(state());
    trace.push_back(indexes());
    close_set();
    return trace;
  }

  bool exclusive_ = false;
  std::int16_t d_ = -1;
  std::vector<std::uint32_t> positions_;
  int contexts_ = 0;
  std::uint32_t last_id_ = 10;
};

TEST_F(CurrentImageDue, WaitingImagesGiveWhatImagesFormedAtTheReadGive) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const std::vector<std::string> formed = run(seed, false, path(("formed" + std::to_string(seed)).c_str()));
    const std::vector<std::string> waiting = run(seed, true, path(("waiting" + std::to_string(seed)).c_str()));
    ASSERT_EQ(formed.size(), waiting.size()) << "seed " << seed;
    for (std::size_t i = 0; i < formed.size(); ++i) ASSERT_EQ(formed[i], waiting[i]) << "seed " << seed << " call " << i;
  }
}

// A set held exclusively takes the key an index step found as the key of
// the record it reads: every answer, error, record, current key, image and
// position is that of forming the key again and checking it, with images
// formed at the read or left waiting, through walks both ways, finds among
// duplicates, records without a key in the null-key index, rewrites and
// deletes.
TEST_F(CurrentImageDue, AnExclusiveSetTakesTheFoundKeyAsTheRecordWouldFormIt) {
  exclusive_ = true;
  for (int defer = 0; defer < 2; ++defer) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      const std::string name = std::to_string(defer) + "-" + std::to_string(seed);
      ixreformfoundkeys = true;
      const std::vector<std::string> checked = run(seed, defer == 1, path(("checked" + name).c_str()));
      ixreformfoundkeys = false;
      const std::vector<std::string> taken = run(seed, defer == 1, path(("taken" + name).c_str()));
      ASSERT_EQ(checked.size(), taken.size()) << "seed " << seed;
      for (std::size_t i = 0; i < checked.size(); ++i)
        ASSERT_EQ(checked[i], taken[i]) << "defer " << defer << " seed " << seed << " call " << i;
    }
  }
}

// A data file closed while its indexes stay open: the indexes keep the
// images and current keys its last read gave them.
TEST_F(CurrentImageDue, ADataFileClosedAloneLeavesItsIndexesTheImagesOfItsLastRead) {
  std::string seen[2];
  for (int defer = 0; defer < 2; ++defer) {
    ixdeferimages = defer == 1;
    open_set(path(defer == 1 ? "waiting" : "formed"));
    ASSERT_FALSE(HasFatalFailure());
    Bytes key(8, 0), out(kLength);
    codec::store_be32(key.data(), 40);
    ASSERT_EQ(EQLREC(index(0), key.data(), out.data()), 0);
    ASSERT_EQ(NXTREC(index(1), out.data()), 0);
    ASSERT_EQ(CLSFIL(d_, 0), 0);
    seen[defer] = state();
    close_set();
  }
  EXPECT_NE(seen[0].find("image"), std::string::npos);
  EXPECT_EQ(seen[0], seen[1]);
}

// A read settles its indexes by a plan kept with the data file, which must
// not outlive what it was made from: after each event a read through the
// plan gives what forming every image at the read gives (and a plan kept
// past a closed index or its lost key buffers would write through them).
TEST_F(CurrentImageDue, ARecordReadAfterItsIndexesChangeSettlesThemAsTheyNowAre) {
  exclusive_ = true;
  // `k` is the set's first index (an index file with the others as its
  // members), `folder` the set's folder.
  struct Event {
    const char* name;
    void (*happen)(std::int16_t k, const std::string& folder);
    bool file_event;   // moves the instance's count of file events
  };
  static const Event events[] = {
      {"the index file closed", [](std::int16_t k, const std::string&) { ASSERT_EQ(CLSFIL(k, 0), 0); }, true},
      {"the index file closed and opened again",
       [](std::int16_t k, const std::string&) {
         const std::string name = tstfnm(k)->name;
         ASSERT_EQ(CLSFIL(k, 0), 0);
         ASSERT_EQ(OPNFIL(k, name.c_str(), 0), 0);
       },
       true},
      {"another index file opened at its number",
       [](std::int16_t k, const std::string& folder) {
         ASSERT_EQ(CLSFIL(k, 0), 0);
         ASSERT_EQ(CREIDX(k, (folder + "/other").c_str(), 8, 0, 1, 0, 0, 0), 0);
       },
       true},
      {"the null-key index given new key buffers",
       [](std::int16_t k, const std::string&) {
         wfils& f = *tstfnm(k + 3);
         ASSERT_EQ(ixgetkbf(f, f.hdr.key_length), 0);
       },
       true},
      {"the null-key index left without key buffers",
       [](std::int16_t k, const std::string&) { ASSERT_EQ(ixgetkbf(*tstfnm(k + 3), 0), 0); }, true},
      {"the rows changed", [](std::int16_t, const std::string&) { ixkeyrowschanged(); }, false},
  };
  for (const Event& e : events) {
    std::vector<std::string> seen[2];
    for (int defer = 0; defer < 2; ++defer) {
      ixdeferimages = defer == 1;
      const std::string folder = path((std::string(defer == 1 ? "waiting-" : "formed-") + e.name).c_str());
      open_set(folder);
      ASSERT_FALSE(HasFatalFailure());
      std::uint32_t at[3];
      Bytes key(8, 0), out(kLength);
      for (int r = 0; r < 3; ++r) {
        codec::store_be32(key.data(), 40 + 10 * static_cast<std::uint32_t>(r));   // 40: no key in index 3
        ASSERT_EQ(EQLREC(index(0), key.data(), out.data()), 0);
        at[r] = GETCURP(d_);
      }
      auto read_at = [&](std::uint32_t p) {
        const int rc = REDIREC(d_, p, out.data());
        const ixinstblk& inst = *ixWNGV;
        seen[defer].push_back("at " + std::to_string(p) + " rc " + std::to_string(rc) + " errors " +
                              std::to_string(inst.uerr_cod) + "/" + std::to_string(inst.isam_err) + "/" +
                              std::to_string(inst.isam_fil));
        seen[defer].push_back(state());
      };
      read_at(at[1]);
      const std::uint64_t before = ixWNGV->file_events;
      e.happen(index(0), folder);
      ASSERT_FALSE(HasFatalFailure()) << e.name;
      EXPECT_EQ(ixWNGV->file_events != before, e.file_event) << e.name;
      for (std::uint32_t p : {at[0], at[1], at[2], at[0]}) read_at(p);
      close_set();
    }
    ASSERT_EQ(seen[0].size(), seen[1].size()) << e.name;
    for (std::size_t i = 0; i < seen[0].size(); ++i) EXPECT_EQ(seen[0][i], seen[1][i]) << e.name << " step " << i;
  }
}

}  // namespace
}  // namespace isam::testing
