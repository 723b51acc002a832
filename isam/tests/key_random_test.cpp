// Randomised differential test of the key operations: mixed inserts,
// deletes and searches against a std::map that holds the same keys, on every
// combination of duplicates, compression and node size that matters, then
// the structural checker and a walk of the reopened file.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/tests/support/engine_test_support.h"
#include "isam/tests/support/index_checker.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"

namespace isam {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int16_t kIndex = 3;
constexpr int kUserKeyLength = 10;

struct Config {
  const char* name;
  bool duplicates;
  std::uint8_t key_type;
  std::int16_t sectors;  // node size = sectors x 128
  std::uint16_t file_mode;
  int operations;
};

// Columns: name, duplicates, key type, sectors, file mode, operations.
const Config kConfigs[] = {
    {"unique plain 512", false, 0x00, 4, 0x0000, 100000},
    {"unique both compressions 512", false, 0x0C, 4, 0x0000, 100000},
    {"unique leading 1024", false, 0x04, 8, 0x0000, 100000},
    {"unique trailing 2048", false, 0x08, 16, 0x0000, 100000},
    {"duplicates plain 512", true, 0x00, 4, 0x0000, 100000},
    {"duplicates both compressions 512", true, 0x0C, 4, 0x0000, 100000},
    {"duplicates leading 2048", true, 0x04, 16, 0x0000, 100000},
    {"duplicates plain 1024", true, 0x00, 8, 0x0000, 100000},
    {"unique both compressions shared 1024", false, 0x0C, 8, 0x0001, 20000},
    {"duplicates both compressions shared 512", true, 0x0C, 4, 0x0001, 20000},
};

// Keys with shared prefixes and trailing blanks so that both compressions
// have work, plus a few bytes at the ends of the byte range.
Bytes make_user_key(std::mt19937& rng, int range) {
  static const char* const prefixes[] = {"AB", "ABC", "ABD", "Q"};
  const unsigned n = rng() % static_cast<unsigned>(range);
  std::string s = std::string(prefixes[n % 4]) + std::to_string(n / 4);
  Bytes key(s.begin(), s.end());
  key.resize(kUserKeyLength, ' ');
  if (n % 61 == 0) key[kUserKeyLength - 1] = 0xFE;
  if (n % 67 == 0) key[kUserKeyLength - 2] = 0x00;
  return key;
}

// Positions spread over all four bytes, so that the big-endian suffix of a
// duplicates key orders differently from the numbers' low bytes.
std::uint32_t make_position(std::mt19937& rng) {
  const std::uint32_t base = rng() % 4000 + 1;
  return base << (8 * (rng() % 3));
}

class KeyRandomTest : public EngineTest, public ::testing::WithParamInterface<Config> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const Config& c = GetParam();
    key_length_ = kUserKeyLength + (c.duplicates ? 4 : 0);
    ASSERT_EQ(INTREEX(6, 32, c.sectors, 6, 0), 0);
    file_ = path("random.idx");
    ASSERT_EQ(CREIDX(kIndex, file_.c_str(), key_length_, c.key_type, c.duplicates ? 1 : 0, 0, 0, 0x0800), 0);
    // Creation leaves the shared bit out of the file's mode: a shared index
    // is one opened shared.
    ASSERT_EQ(CLSFIL(kIndex, 0), 0);
    ASSERT_EQ(OPNFIL(kIndex, file_.c_str(), static_cast<std::int16_t>(c.file_mode)), 0);
    ASSERT_EQ(tstfnm(kIndex)->hdr.file_mode & IX_FM_SHARED, c.file_mode & IX_FM_SHARED);
  }

  Bytes complete(const Bytes& user, std::uint32_t position) const {
    Bytes k = user;
    if (GetParam().duplicates) {
      k.resize(key_length_);
      codec::store_be32(k.data() + kUserKeyLength, position);
    }
    return k;
  }

  Bytes random_target() {
    Bytes user = make_user_key(rng_, kRange);
    if (!GetParam().duplicates) return user;
    switch (rng_() % 3) {
      case 0: return complete(user, 0);
      case 1: return complete(user, 0xFFFFFFFF);
      default: return complete(user, make_position(rng_));
    }
  }

  // An existing key most of the time, else a random one.
  Bytes some_key() {
    if (!model_.empty() && rng_() % 10 < 7) {
      auto it = model_.lower_bound(random_target());
      if (it == model_.end()) it = model_.begin();
      return it->first;
    }
    return random_target();
  }

  using Found = std::optional<std::pair<Bytes, std::uint32_t>>;

  Found model_first_above(const Bytes& k, bool or_equal) const {
    auto it = or_equal ? model_.lower_bound(k) : model_.upper_bound(k);
    if (it == model_.end()) return std::nullopt;
    return *it;
  }
  Found model_last_below(const Bytes& k, bool or_equal) const {
    auto it = or_equal ? model_.upper_bound(k) : model_.lower_bound(k);
    if (it == model_.begin()) return std::nullopt;
    return *std::prev(it);
  }

  // Compares one search's answer with the model's and moves the model's
  // current key like the engine's: set when found, kept otherwise.
  void expect(const char* op, std::uint32_t position, const Bytes& got, const Found& want, int step) {
    ASSERT_EQ(ixWNGV->uerr_cod, 0) << op << " at step " << step;
    (want ? found_ : missed_)++;
    if (!want) {
      ASSERT_EQ(position, 0u) << op << " found a key the model lacks at step " << step;
      return;
    }
    ASSERT_EQ(position, want->second) << op << " at step " << step;
    ASSERT_EQ(got, want->first) << op << " at step " << step;
    current_ = want->first;
  }

  void insert(int step) {
    const Bytes user = make_user_key(rng_, kRange);
    const std::uint32_t position = make_position(rng_);
    const Bytes key = complete(user, position);
    const bool replace = !GetParam().duplicates && rng_() % 8 == 0;
    const std::int16_t mode = static_cast<std::int16_t>(rng_() % 3 | (replace ? 0x40 : 0));
    const int err = ADDKEY(kIndex, user.data(), position, mode);
    auto it = model_.find(key);
    if (it == model_.end()) {
      ASSERT_EQ(err, 0) << "insert at step " << step;
      model_.emplace(key, position);
    } else if (replace) {
      ASSERT_EQ(err, 0) << "replace at step " << step;
      it->second = position;
    } else {
      ASSERT_EQ(err, IX_KEY_EXISTS) << "duplicate insert at step " << step;
    }
  }

  void erase(int step) {
    const Bytes key = some_key();
    auto it = model_.find(key);
    const bool dup = GetParam().duplicates;
    std::uint32_t position = dup ? codec::load_be32(key.data() + kUserKeyLength) : make_position(rng_);
    if (!dup && it != model_.end() && rng_() % 4 != 0) position = it->second;
    if (!dup && rng_() % 10 == 0) {
      const std::uint32_t removed = DELBLD(kIndex, key.data());
      if (it == model_.end()) {
        ASSERT_EQ(removed, 0u) << "DELBLD of an absent key at step " << step;
        ASSERT_EQ(ixWNGV->uerr_cod, IX_KEY_NOT_FOUND);
      } else {
        ASSERT_EQ(removed, it->second) << "DELBLD at step " << step;
        model_.erase(it);
      }
      return;
    }
    const int err = DELCHK(kIndex, key.data(), position);
    if (it == model_.end()) {
      ASSERT_EQ(err, IX_KEY_NOT_FOUND) << "delete of an absent key at step " << step;
    } else if (it->second != position) {
      ASSERT_EQ(err, IX_KEY_OTHER_REC) << "delete with another position at step " << step;
    } else {
      ASSERT_EQ(err, 0) << "delete at step " << step;
      model_.erase(it);
    }
  }

  // Removes a run of neighbouring keys, so that whole leaves empty and the
  // searches have to pass over them.
  void erase_run(int step, int length) {
    if (model_.empty()) return;
    auto it = model_.lower_bound(random_target());
    for (int n = length; n > 0 && it != model_.end(); --n) {
      const Bytes& key = it->first;
      ASSERT_EQ(DELCHK(kIndex, key.data(), it->second), 0) << "run delete at step " << step;
      it = model_.erase(it);
    }
  }

  void search(int step) {
    Bytes got(key_length_, 0);
    const unsigned kind = rng_() % 11;
    if (kind >= 7 && !current_) return;  // next and previous need a saved key
    const Bytes target = some_key();
    switch (kind) {
      case 0: {
        const std::uint32_t position = EQLKEY(kIndex, target.data());
        auto it = model_.find(target);
        expect("EQLKEY", position, target, it == model_.end() ? Found() : Found(*it), step);
        break;
      }
      case 1: expect("GTEKEY", GTEKEY(kIndex, target.data(), got.data()), got, model_first_above(target, true), step); break;
      case 2: expect("GTKEY", GTKEY(kIndex, target.data(), got.data()), got, model_first_above(target, false), step); break;
      case 3: expect("LTEKEY", LTEKEY(kIndex, target.data(), got.data()), got, model_last_below(target, true), step); break;
      case 4: expect("LTKEY", LTKEY(kIndex, target.data(), got.data()), got, model_last_below(target, false), step); break;
      case 5: {
        const Found want = model_.empty() ? Found() : Found(*model_.begin());
        if (!want) current_.reset();
        expect("FRSKEY", FRSKEY(kIndex, got.data()), got, want, step);
        break;
      }
      case 6: {
        const Found want = model_.empty() ? Found() : Found(*model_.rbegin());
        if (!want) current_.reset();
        expect("LSTKEY", LSTKEY(kIndex, got.data()), got, want, step);
        break;
      }
      case 7:
      case 8: expect("NXTKEY", NXTKEY(kIndex, got.data()), got, model_first_above(*current_, false), step); break;
      default: expect("PRVKEY", PRVKEY(kIndex, got.data()), got, model_last_below(*current_, false), step); break;
    }
  }

  // Every key forwards from FRSKEY and backwards from LSTKEY.
  void walk_all() {
    Bytes got(key_length_, 0);
    auto it = model_.begin();
    for (std::uint32_t p = FRSKEY(kIndex, got.data()); p != 0; p = NXTKEY(kIndex, got.data()), ++it) {
      ASSERT_NE(it, model_.end());
      ASSERT_EQ(got, it->first);
      ASSERT_EQ(p, it->second);
    }
    ASSERT_EQ(ixWNGV->uerr_cod, 0);
    ASSERT_EQ(it, model_.end());
    auto back = model_.rbegin();
    for (std::uint32_t p = LSTKEY(kIndex, got.data()); p != 0; p = PRVKEY(kIndex, got.data()), ++back) {
      ASSERT_NE(back, model_.rend());
      ASSERT_EQ(got, back->first);
      ASSERT_EQ(p, back->second);
    }
    ASSERT_EQ(ixWNGV->uerr_cod, 0);
    ASSERT_EQ(back, model_.rend());
  }

  void check_file() {
    const testing::index_walk w = testing::check_index_file(file_);
    ASSERT_EQ(w.error, "");
    // The run must have reached what it is meant to test: a tree of several
    // levels, leaves emptied by deletion, searches that hit and that miss.
    EXPECT_GE(w.levels, 2);
    EXPECT_GT(w.empty_leaves, 0);
    EXPECT_GT(found_, 0);
    EXPECT_GT(missed_, 0);
    ASSERT_EQ(w.keys.size(), model_.size());
    auto it = model_.begin();
    for (std::size_t i = 0; i < w.keys.size(); ++i, ++it) {
      ASSERT_EQ(w.keys[i], it->first);
      ASSERT_EQ(w.positions[i], it->second);
    }
  }

  static constexpr int kRange = 12000;
  std::mt19937 rng_{20261215};
  std::map<Bytes, std::uint32_t> model_;
  std::optional<Bytes> current_;
  int key_length_ = 0;
  int found_ = 0;
  int missed_ = 0;
  std::string file_;
};

TEST_P(KeyRandomTest, AgreesWithAnOrderedMapThroughoutAndAfterReopening) {
  const Config& c = GetParam();
  for (int step = 0; step < c.operations; ++step) {
    const unsigned r = rng_() % 100;
    // Inserts outweigh deletes so that the tree grows several levels deep.
    if (r < 40) {
      insert(step);
    } else if (r < 60) {
      erase(step);
    } else {
      search(step);
    }
    if (step % 5000 == 4999) erase_run(step, static_cast<int>(rng_() % 400));
    if (HasFatalFailure()) return;
  }
  // A last run, long enough to empty leaves of the largest nodes, then
  // searches that must pass over them.
  erase_run(c.operations, 600);
  for (int step = 0; step < 2000 && !HasFatalFailure(); ++step) search(c.operations + step);
  walk_all();
  check_file();
  ASSERT_EQ(CLSFIL(kIndex, 0), 0);
  check_file();
  ASSERT_EQ(OPNFIL(kIndex, file_.c_str(), static_cast<std::int16_t>(c.file_mode)), 0);
  walk_all();
  ASSERT_EQ(CLSFIL(kIndex, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Indexes, KeyRandomTest, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           std::string s = info.param.name;
                           for (char& ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

}  // namespace
}  // namespace isam
