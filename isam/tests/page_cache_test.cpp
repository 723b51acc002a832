// The data-page cache: it may make record reads cheaper, never change a byte
// the engine writes, never answer with bytes the disk no longer holds, and
// never serve a file another process may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/control/fcb_io.h"
#include "isam/control/page_cache.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/platform/fault_injection.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/record/var_record.h"
#include "isam/store/resources.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"
#include "isam/tests/support/env_setting.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tests/support/resource_fixture.h"
#include "testing/disk_check.h"
#include "testing/in_child.h"

namespace isam::testing {
namespace {

constexpr int kFile = 1;
constexpr uint16_t kFixedLength = 500;   // records straddle page boundaries
constexpr uint32_t kRecords = 3000;      // 1.5 MB: more than the 1 MiB cache holds

TEST(PageCacheSettingTest, TheSettingSizesTheCacheInPages) {
  const struct {
    const char* value;
    uint32_t pages;
  } cases[] = {
      {nullptr, 512 * 256}, {"", 512 * 256},    {"1", 256},        {"0", 0},           {"1024", 1024 * 256},
      {"1025", 512 * 256},  {"-1", 512 * 256},  {"abc", 512 * 256}, {"8x", 512 * 256},
  };
  for (const auto& c : cases) {
    const EnvSetting setting(IX_DATA_CACHE_SETTING, c.value);
    EXPECT_EQ(ixpagecapacity(), c.pages) << (c.value ? c.value : "unset");
  }
}

Bytes image(uint32_t seed, uint32_t length) {
  Bytes b(length);
  for (uint32_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (seed >> 3));
  return b;
}

// A fixed-length and a variable-length data file changed by the same mix of
// reads, rewrites, frees and adds, with a model of what each record holds.
class PageCacheTest : public EngineTest {
 protected:
  void start(const char* cache_mib) {
    ixsetclock(fixed_clock);   // the same header times in both runs
    setting_ = std::make_unique<EnvSetting>(IX_DATA_CACHE_SETTING, cache_mib);
    ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  }
  void stop() {
    ASSERT_EQ(STPUSR(), 0);
    setting_.reset();
  }

  // Every record is read once before the changes start, so that the changes
  // meet pages the cache holds; each change is read back at once.
  void change_fixed(const std::string& name) {
    ASSERT_EQ(CREDAT(kFile, name.c_str(), kFixedLength, 0, IX_FM_NO_RESOURCES), 0);
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < kRecords; ++i) {
      at.push_back(NEWREC(kFile));
      ASSERT_NE(at.back(), 0u) << i;
      Bytes r = image(i, kFixedLength);
      ASSERT_EQ(WRTREC(kFile, at.back(), r.data()), 0) << i;
      fixed_[at.back()] = r;
    }
    Bytes out(kFixedLength);
    for (uint32_t p : at) ASSERT_EQ(REDREC(kFile, p, out.data()), 0) << p;
    for (uint32_t i = 0; i < kRecords; i += 3) {
      const uint32_t p = at[(i * 7919) % kRecords];
      if (fixed_.count(p) == 0) continue;
      if (i % 2 == 0) {
        Bytes r = image(i + kRecords, kFixedLength);
        ASSERT_EQ(WRTREC(kFile, p, r.data()), 0) << p;
        fixed_[p] = r;
      } else {
        ASSERT_EQ(RETREC(kFile, p), 0) << p;
        fixed_.erase(p);
      }
      const uint32_t q = at[(i * 104729 + 1) % kRecords];
      if (fixed_.count(q) != 0) {
        ASSERT_EQ(REDREC(kFile, q, out.data()), 0) << q;
        ASSERT_EQ(out, fixed_[q]) << q;
      }
    }
    for (uint32_t i = 0; i < 200; ++i) {   // the freed records come back first
      const uint32_t p = NEWREC(kFile);
      Bytes r = image(i + 2 * kRecords, kFixedLength);
      ASSERT_EQ(WRTREC(kFile, p, r.data()), 0) << p;
      fixed_[p] = r;
      ASSERT_EQ(REDREC(kFile, p, out.data()), 0) << p;
      ASSERT_EQ(out, r) << p;
    }
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
  }

  void change_var(const std::string& name) {
    ASSERT_EQ(CREDAT(kFile, name.c_str(), 10, 0, IX_FM_VARIABLE | IX_FM_NO_RESOURCES), 0);
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < kRecords; ++i) {
      const uint32_t length = 40 + (i * 37) % 700;
      at.push_back(NEWVREC(kFile, length));
      ASSERT_NE(at.back(), 0u) << i;
      Bytes r = image(i, length);
      ASSERT_EQ(WRTVREC(kFile, at.back(), r.data(), length), 0) << i;
      var_[at.back()] = r;
    }
    Bytes out(1024);
    for (uint32_t p : at) ASSERT_EQ(RDVREC(kFile, p, out.data(), 1024), 0) << p;
    for (uint32_t i = 0; i < kRecords; i += 3) {
      const uint32_t p = at[(i * 7919) % kRecords];
      if (var_.count(p) == 0) continue;
      if (i % 2 == 0) {   // shorter: the tail may split off as free space
        Bytes r = image(i + kRecords, static_cast<uint32_t>(var_[p].size() / 2 + 1));
        ASSERT_EQ(WRTVREC(kFile, p, r.data(), static_cast<uint32_t>(r.size())), 0) << p;
        var_[p] = r;
      } else {
        ASSERT_EQ(RETVREC(kFile, p), 0) << p;
        var_.erase(p);
      }
      const uint32_t q = at[(i * 104729 + 1) % kRecords];
      if (var_.count(q) != 0) {
        ASSERT_EQ(RDVREC(kFile, q, out.data(), 1024), 0) << q;
        ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(var_[q].size())), var_[q]) << q;
      }
    }
    for (uint32_t i = 0; i < 200; ++i) {   // reuses the freed spaces
      const uint32_t length = 30 + i % 300;
      const uint32_t p = NEWVREC(kFile, length);
      ASSERT_NE(p, 0u) << i;
      Bytes r = image(i + 2 * kRecords, length);
      ASSERT_EQ(WRTVREC(kFile, p, r.data(), length), 0) << p;
      var_[p] = r;
    }
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
  }

  void expect_model(const std::string& fixed, const std::string& var) {
    Bytes out(1024);
    ASSERT_EQ(OPNFIL(kFile, fixed.c_str(), 0), 0);
    for (const auto& [p, r] : fixed_) {
      ASSERT_EQ(REDREC(kFile, p, out.data()), 0) << p;
      ASSERT_EQ(Bytes(out.begin(), out.begin() + kFixedLength), r) << p;
    }
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    ASSERT_EQ(OPNFIL(kFile, var.c_str(), 0), 0);
    for (const auto& [p, r] : var_) {
      ASSERT_EQ(GTVLEN(kFile, p), r.size()) << p;
      ASSERT_EQ(RDVREC(kFile, p, out.data(), 1024), 0) << p;
      ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.size())), r) << p;
    }
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
  }

  std::unique_ptr<EnvSetting> setting_;
  std::map<uint32_t, Bytes> fixed_;
  std::map<uint32_t, Bytes> var_;
};

TEST_F(PageCacheTest, ChangesWriteTheSameBytesAsWithoutTheCacheAndReadBackAfterReopen) {
  const std::string cached = path("cached"), direct = path("direct");
  ASSERT_TRUE(std::filesystem::create_directory(cached));
  ASSERT_TRUE(std::filesystem::create_directory(direct));
  start("1");   // a small cache, which has to give pages up as the walks go on
  change_fixed(cached + "/fixed.dat");
  change_var(cached + "/var.dat");
  ASSERT_NE(ixWNGV->page_cache, nullptr) << "the reads went through the cache";
  expect_model(cached + "/fixed.dat", cached + "/var.dat");
  stop();

  const std::map<uint32_t, Bytes> fixed = fixed_, var = var_;
  fixed_.clear();
  var_.clear();
  start("0");
  change_fixed(direct + "/fixed.dat");
  change_var(direct + "/var.dat");
  expect_model(direct + "/fixed.dat", direct + "/var.dat");
  stop();
  EXPECT_EQ(fixed_, fixed);
  EXPECT_EQ(var_, var);
  for (const char* f : {"/fixed.dat", "/var.dat"}) {
    EXPECT_EQ(file_bytes(cached + f), file_bytes(direct + f)) << f;
    EXPECT_EQ(testing_support::check_disk_path(cached + f).problems(), std::vector<std::string>{}) << f;
  }

  start(nullptr);   // the default size, from a fresh instance
  expect_model(cached + "/fixed.dat", cached + "/var.dat");
  stop();
}

TEST_F(PageCacheTest, AWalkInFileOrderReadsAPageAtATimeAndRandomReadsOnlyTheirRecord) {
  start(nullptr);
  const std::string name = path("fixed.dat");
  change_fixed(name);
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  uint32_t* reads = &ixWNGV->plat.io_counters[IX_IOC_READS];
  Bytes out(kFixedLength);
  const uint32_t before = *reads;
  for (const auto& [p, r] : fixed_) ASSERT_EQ(REDREC(kFile, p, out.data()), 0) << p;
  // Eight records a page, with some freed between them.
  EXPECT_LT(*reads - before, fixed_.size() / 4) << "about one read a page, not one a record";

  // Reads that jump about read their record: a page each would cost more.
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  std::vector<uint32_t> spread;
  for (const auto& [p, r] : fixed_)
    if (spread.size() < 100 && (p - fixed_.begin()->first) % (20 * kFixedLength) == 0) spread.push_back(p);
  ASSERT_GE(spread.size(), 50u);
  const uint32_t start_reads = *reads;
  for (auto it = spread.rbegin(); it != spread.rend(); ++it) {
    ASSERT_EQ(REDREC(kFile, *it, out.data()), 0) << *it;
    ASSERT_EQ(out, fixed_[*it]) << *it;
  }
  EXPECT_EQ(*reads - start_reads, spread.size());
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();
}

TEST_F(PageCacheTest, AFailedWriteLeavesNoPageClaimingItsBytes) {
  start(nullptr);
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(kFile, name.c_str(), kFixedLength, 0, IX_FM_NO_RESOURCES), 0);
  const uint32_t p = NEWREC(kFile);
  const Bytes old = image(1, kFixedLength);
  Bytes r = old, out(kFixedLength);
  ASSERT_EQ(WRTREC(kFile, p, r.data()), 0);
  ASSERT_EQ(REDREC(kFile, p, out.data()), 0);   // its page is now held
  // The write fails before a byte reaches the disk.
  Bytes changed = image(2, kFixedLength);
  ixfault_arm(ixfault_kind::write, 1, EIO);
  EXPECT_NE(WRTREC(kFile, p, changed.data()), 0);
  ixfault_clear();
  ASSERT_EQ(REDREC(kFile, p, out.data()), 0);
  EXPECT_EQ(out, old);
  // A page load that fails is the read's failure, not a silent direct read.
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  ixfault_arm(ixfault_kind::read, 1, EIO);
  EXPECT_NE(REDREC(kFile, p, out.data()), 0);
  ixfault_clear();
  ASSERT_EQ(REDREC(kFile, p, out.data()), 0);
  EXPECT_EQ(out, old);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();
}

TEST_F(PageCacheTest, AnotherProcessesChangesAreSeenThroughASharedOpenAndAfterAReopen) {
  start(nullptr);
  const std::string fixed = path("fixed.dat"), var = path("var.dat");
  change_fixed(fixed);
  change_var(var);
  const auto rewrite_all = [&](int mode) {
    return testing_support::in_child([&] {
      if (REGISAM("child") != 0 || INTREEX(6, 247, 16, 6, 0) != 0) return false;
      if (OPNFIL(kFile, fixed.c_str(), mode) != 0) return false;
      for (auto& [p, r] : fixed_) {
        for (uint8_t& b : r) b = static_cast<uint8_t>(b ^ 0x5A);
        if (WRTREC(kFile, p, r.data()) != 0) return false;
      }
      if (CLSFIL(kFile, 0) != 0 || OPNFIL(kFile, var.c_str(), mode) != 0) return false;
      for (auto& [p, r] : var_) {
        for (uint8_t& b : r) b = static_cast<uint8_t>(b ^ 0x5A);
        if (WRTVREC(kFile, p, r.data(), static_cast<uint32_t>(r.size())) != 0) return false;
      }
      return CLSFIL(kFile, 0) == 0 && STPUSR() == 0;
    });
  };
  const auto flip_model = [&] {
    for (auto* model : {&fixed_, &var_})
      for (auto& [p, r] : *model)
        for (uint8_t& b : r) b = static_cast<uint8_t>(b ^ 0x5A);
  };

  // Exclusive: the parent read every record, closed, and opens again under
  // the same number once the child has rewritten them all.
  expect_model(fixed, var);
  ASSERT_EQ(rewrite_all(0), 0);
  flip_model();
  expect_model(fixed, var);

  // Shared: both hold the files open while the child rewrites.
  Bytes out(1024);
  ASSERT_EQ(OPNFIL(kFile, fixed.c_str(), IX_FM_SHARED), 0);
  ASSERT_EQ(OPNFIL(kFile + 1, var.c_str(), IX_FM_SHARED), 0);
  for (const auto& [p, r] : fixed_) ASSERT_EQ(REDREC(kFile, p, out.data()), 0) << p;
  for (const auto& [p, r] : var_) ASSERT_EQ(RDVREC(kFile + 1, p, out.data(), 1024), 0) << p;
  ASSERT_EQ(rewrite_all(IX_FM_SHARED), 0);
  flip_model();
  for (const auto& [p, r] : fixed_) {
    ASSERT_EQ(REDREC(kFile, p, out.data()), 0) << p;
    ASSERT_EQ(Bytes(out.begin(), out.begin() + kFixedLength), r) << p;
  }
  for (const auto& [p, r] : var_) {
    ASSERT_EQ(RDVREC(kFile + 1, p, out.data(), 1024), 0) << p;
    ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.size())), r) << p;
  }
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(CLSFIL(kFile + 1, 0), 0);
  stop();
}

// Resources of a file opened exclusively are read through the cache: every
// answer after adds, updates in place and moved, and deletes is the disk's,
// and the file's bytes are those written without the cache.
class ResourceCacheTest : public PageCacheTest {
 protected:
  // Each change, then every resource read back whole; the answers in order.
  std::vector<Bytes> change_resources(const std::string& name) {
    std::vector<Bytes> answers;
    EXPECT_EQ(CREDAT(kFile, name.c_str(), 100, 0, 0), 0);
    std::map<uint32_t, Bytes> model;
    const auto read_all = [&] {
      for (uint32_t n = 1; n <= 24; ++n) {
        ixresid id;
        id.type = 5;
        id.number = n;
        Bytes back(400, 0);
        const uint32_t at = GETRES(kFile, id, back.data(), static_cast<uint32_t>(back.size()), IX_GR_EXACT);
        answers.push_back(Bytes{static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at >> 16)});
        answers.push_back(back);
        const auto known = model.find(n);
        if (known == model.end()) {
          EXPECT_EQ(at, 0u) << n;
        } else {
          EXPECT_NE(at, 0u) << n;
          EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(known->second.size())),
                    known->second)
              << n;
        }
      }
    };
    for (uint32_t n = 1; n <= 20; ++n) {
      const Bytes data = resource(5, n, "r" + std::to_string(n), image(n, 10 + n * 3));
      EXPECT_EQ(ADDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0) << n;
      model[n] = data;
    }
    read_all();
    for (uint32_t n = 1; n <= 24; ++n) {
      const std::string label = "r" + std::to_string(n);
      if (n > 20) {   // new ones, into the spaces given back
        const Bytes data = resource(5, n, label, image(n + 300, 20));
        EXPECT_EQ(ADDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0) << n;
        model[n] = data;
      } else if (n % 4 == 0) {   // in place
        const Bytes data = resource(5, n, label, image(n + 100, 5));
        EXPECT_EQ(UPDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0) << n;
        model[n] = data;
      } else if (n % 4 == 1) {   // moved: more than the space holds
        const Bytes data = resource(5, n, label, image(n + 200, 250));
        EXPECT_EQ(UPDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0) << n;
        model[n] = data;
      } else if (n % 4 == 2) {
        EXPECT_EQ(DELRES(kFile, 5, n), 0) << n;
        model.erase(n);
      }
      read_all();
    }
    EXPECT_EQ(CLSFIL(kFile, 0), 0);
    return answers;
  }
};

TEST_F(ResourceCacheTest, ResourcesReadThroughTheCacheGiveWhatTheDiskGives) {
  const std::string cached = path("cached.dat"), direct = path("direct.dat");
  start("1");
  const std::vector<Bytes> through = change_resources(cached);
  // Read again, the file's pages held: no transfer reaches the platform.
  ASSERT_EQ(OPNFIL(kFile, cached.c_str(), 0), 0);
  ixresid id;
  id.type = 5;
  id.number = 3;
  Bytes back(400);
  const uint32_t at = GETRES(kFile, id, back.data(), static_cast<uint32_t>(back.size()), IX_GR_EXACT);
  ASSERT_NE(at, 0u);
  const uint32_t reads = ixWNGV->plat.io_counters[IX_IOC_READS];
  EXPECT_EQ(GETRES(kFile, id, back.data(), static_cast<uint32_t>(back.size()), IX_GR_EXACT), at);
  EXPECT_EQ(ixWNGV->plat.io_counters[IX_IOC_READS], reads);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();

  start("0");
  const std::vector<Bytes> disk = change_resources(direct);
  stop();
  EXPECT_EQ(through, disk);
  EXPECT_EQ(file_bytes(cached), file_bytes(direct));
  expect_sound_on_disk(cached);
}

// A superfile's members share its host: an index member's nodes and headers
// are read through the node buffers and header images, so their writes
// enter no page of the host, while the records of a data member beside
// them still do; either way the host ends with the bytes it has without the
// cache.
TEST_F(PageCacheTest, AnIndexMembersWritesEnterNoPageOfTheHostAndItsRecordsStillDo) {
  constexpr int kHost = 10, kData = 12, kIndex = 14;
  constexpr uint16_t kLength = 100;
  Bytes host_bytes[2];
  const char* settings[2] = {nullptr, "0"};
  for (int run = 0; run < 2; ++run) {
    const std::string folder = path(run == 0 ? "cached" : "direct");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string host = folder + "/DATA";
    start(settings[run]);
    ASSERT_EQ(CREDAT(kHost, host.c_str(), 0, 0, IX_FM_SUPERFILE | IX_FM_NO_RESOURCES), 0);
    ASSERT_EQ(CREDAT(kData, (host + "!CARDS").c_str(), kLength, 0, IX_FM_NO_RESOURCES), 0);
    ASSERT_EQ(CREIDX(kIndex, (host + "!BYID").c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
    const uint32_t held = ixpageheld();
    uint8_t key[4];
    for (uint32_t k = 1; k <= 6000; ++k) {   // enough for leaves to split into new nodes
      codec::store_be32(key, k);
      ASSERT_EQ(ADDKEY(kIndex, key, k, 0), 0) << k;
    }
    if (run == 0) {
      EXPECT_EQ(ixpageheld(), held) << "node and index header writes entered pages";
    }
    std::map<uint32_t, Bytes> records;
    for (uint32_t i = 0; i < 200; ++i) {
      const uint32_t p = NEWREC(kData);
      ASSERT_NE(p, 0u) << i;
      records[p] = image(i, kLength);
      ASSERT_EQ(WRTREC(kData, p, records[p].data()), 0) << p;
    }
    if (run == 0) {
      EXPECT_GE(ixpageheld(), held + 200 * kLength / IX_PAGE_SIZE) << "appended records entered pages";
    }
    Bytes out(kLength);
    for (const auto& [p, r] : records) {
      ASSERT_EQ(REDREC(kData, p, out.data()), 0) << p;
      ASSERT_EQ(out, r) << p;
    }
    for (uint32_t k = 1; k <= 6000; k += 499) {
      codec::store_be32(key, k);
      ASSERT_EQ(EQLKEY(kIndex, key), k);
    }
    ASSERT_EQ(CLSFIL(kHost, 0), 0);
    stop();
    host_bytes[run] = file_bytes(host);
    EXPECT_EQ(testing_support::check_disk_path(host).problems(), std::vector<std::string>{}) << run;
  }
  EXPECT_EQ(host_bytes[0], host_bytes[1]);
}

// Files of 512-byte records, eight to a page: record k lies at k x 512, in
// page k / 8 (the header takes record 0's place). Reads are counted as the
// platform counts its transfers, one a call whatever it moves.
class PageRunTest : public PageCacheTest {
 protected:
  static constexpr uint16_t kLength = 512;
  static constexpr uint32_t kPerPage = IX_PAGE_SIZE / kLength;

  static uint32_t at(uint32_t k) { return k * kLength; }

  // A new file of records 1 to count, left open under kFile.
  void create(const std::string& name, uint32_t count) {
    ASSERT_EQ(CREDAT(kFile, name.c_str(), kLength, 0, IX_FM_NO_RESOURCES), 0);
    for (uint32_t k = 1; k <= count; ++k) {
      ASSERT_EQ(NEWREC(kFile), at(k));
      Bytes r = image(k, kLength);
      ASSERT_EQ(WRTREC(kFile, at(k), r.data()), 0) << k;
      fixed_[at(k)] = r;
    }
  }
  void write_file(const std::string& name, uint32_t count) {
    create(name, count);
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
  }

  uint32_t reads() const { return ixWNGV->plat.io_counters[IX_IOC_READS]; }

  // Reads records first to last and checks each against the model.
  void walk(uint32_t first, uint32_t last) {
    Bytes out(kLength);
    for (uint32_t k = first; k <= last; ++k) {
      ASSERT_EQ(REDREC(kFile, at(k), out.data()), 0) << k;
      ASSERT_EQ(out, fixed_[at(k)]) << k;
    }
  }
};

TEST_F(PageRunTest, AWalkLoadsRunsOfPagesWithOneReadEachAndStopsAtTheEndOfTheFile) {
  start(nullptr);
  const std::string name = path("fixed.dat");
  write_file(name, 20 * kPerPage + 3);   // the file ends in the middle of page 20
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  const uint32_t before = reads();
  // Page 0 alone (nothing came before it), then pages 1-8, 9-16 and 17-20.
  walk(1, 20 * kPerPage + 3);
  EXPECT_EQ(reads() - before, 4u);
  walk(1, 20 * kPerPage + 3);
  EXPECT_EQ(reads() - before, 4u) << "all of it is held";
  Bytes out(kLength);
  EXPECT_EQ(REDREC(kFile, at(20 * kPerPage + 4), out.data()), IX_POS_PAST_END);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();
}

TEST_F(PageRunTest, ARunStopsAtAPageAlreadyHeld) {
  start(nullptr);
  const std::string name = path("fixed.dat");
  write_file(name, 16 * kPerPage);
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  const uint32_t before = reads();
  walk(5 * kPerPage, 5 * kPerPage);   // page 5, at a random place: alone
  EXPECT_EQ(reads() - before, 1u);
  // Page 0 is not in order after page 5: alone; then pages 1-4, up to the
  // held page 5.
  walk(1, 5 * kPerPage + kPerPage - 1);
  EXPECT_EQ(reads() - before, 3u);
  walk(6 * kPerPage, 16 * kPerPage);   // pages 6-13 and 14-16
  EXPECT_EQ(reads() - before, 5u);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();
}

TEST_F(PageRunTest, WritesThatStartAPageEnterItWithExactlyWhatTheyWrote) {
  start(nullptr);
  const std::string name = path("fixed.dat");
  create(name, 12 * kPerPage);
  uint32_t before = reads();
  walk(1, 12 * kPerPage);
  // Page 0 holds the header before record 1, with a gap between that the
  // first append leaves: it is read once; the appends entered all the rest.
  EXPECT_LE(reads() - before, 1u);
  Bytes r = image(999, kLength), out(kLength);
  ASSERT_EQ(WRTREC(kFile, at(3 * kPerPage + 5), r.data()), 0);   // within a held page
  fixed_[at(3 * kPerPage + 5)] = r;
  before = reads();
  walk(3 * kPerPage, 4 * kPerPage);
  EXPECT_EQ(reads() - before, 0u);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);

  // In a reopened file a rewrite at a page's start enters that page with its
  // one record: the records after it come from the disk.
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  r = image(1000, kLength);
  ASSERT_EQ(WRTREC(kFile, at(6 * kPerPage), r.data()), 0);
  fixed_[at(6 * kPerPage)] = r;
  before = reads();
  walk(6 * kPerPage, 6 * kPerPage);
  EXPECT_EQ(reads() - before, 0u);
  walk(6 * kPerPage + 1, 6 * kPerPage + kPerPage - 1);
  EXPECT_EQ(reads() - before, 1u) << "the page is loaded again whole";
  ASSERT_EQ(CLSFIL(kFile, 0), 0);

  const Bytes disk = file_bytes(name);
  for (const auto& [p, bytes] : fixed_) ASSERT_EQ(slice(disk, p, kLength), bytes) << p;
  EXPECT_EQ(testing_support::check_disk_path(name).problems(), std::vector<std::string>{});
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  walk(1, 12 * kPerPage);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();
}

TEST_F(PageRunTest, AFailedWriteOrLoadInARunCostsOnlyWhatItTouched) {
  start(nullptr);
  const std::string name = path("fixed.dat");
  write_file(name, 8 * kPerPage);
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  walk(1, 8 * kPerPage);   // pages 0 and 1-8 held
  Bytes changed = image(77, kLength), out(kLength);
  ixfault_arm(ixfault_kind::write, 1, EIO);
  EXPECT_NE(WRTREC(kFile, at(2 * kPerPage + 3), changed.data()), 0);
  ixfault_clear();
  uint32_t before = reads();
  walk(2 * kPerPage + 3, 2 * kPerPage + 3);
  EXPECT_EQ(reads() - before, 1u) << "the page the write failed in went";
  walk(kPerPage, 2 * kPerPage - 1);
  walk(3 * kPerPage, 4 * kPerPage);
  EXPECT_EQ(reads() - before, 1u) << "its neighbours stayed";
  ASSERT_EQ(CLSFIL(kFile, 0), 0);

  // A run whose read fails is the read's failure, and keeps no page.
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  walk(1, kPerPage - 1);
  ixfault_arm(ixfault_kind::read, 1, EIO);
  EXPECT_NE(REDREC(kFile, at(kPerPage), out.data()), 0);
  ixfault_clear();
  walk(kPerPage, 8 * kPerPage);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();
}

// Pages 10 and 30 come in by reads at random places, or loaded ahead and
// then read: a page loaded ahead counts as loaded by its first read.
TEST_F(PageRunTest, AFullCacheLoadsRandomReadsAndKeepsPagesReadAgainThroughAScan) {
  constexpr uint32_t kPages = 600;
  for (const bool ahead : {false, true}) {
    start("1");   // 256 pages
    const std::string name = path(ahead ? "ahead.dat" : "fixed.dat");
    write_file(name, kPages * kPerPage - 1);
    ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
    for (int pass = 0; pass < 2; ++pass) {
      const uint32_t before = reads();
      walk(1, kPages * kPerPage - 1);
      EXPECT_LE(reads() - before, 1 + kPages / 8 + 1) << pass;
      EXPECT_EQ(ixpageheld(), ixpagecapacity()) << pass;
    }
    // Full, and the file larger than the cache: a page not held is loaded,
    // and found again at a random place it is kept.
    uint32_t before = reads();
    const uint32_t positions[] = {at(10 * kPerPage + 2), at(30 * kPerPage + 2)};
    if (ahead) ixrecprefetch(kFile, positions, 2);
    walk(10 * kPerPage + 2, 10 * kPerPage + 2);
    walk(30 * kPerPage + 2, 30 * kPerPage + 2);
    walk(10 * kPerPage + 3, 10 * kPerPage + 3);
    EXPECT_EQ(reads() - before, 2u) << ahead;
    // A walk through the whole file pushes out the page read once, not the
    // one read again, and the pages it read one record after another.
    walk(1, kPages * kPerPage - 1);
    EXPECT_LE(ixpageheld(), ixpagecapacity());
    before = reads();
    walk(10 * kPerPage + 2, 10 * kPerPage + 2);
    EXPECT_EQ(reads() - before, 0u) << "the page read again stayed; ahead " << ahead;
    walk(30 * kPerPage + 2, 30 * kPerPage + 2);
    EXPECT_EQ(reads() - before, 1u) << "the page read once went; ahead " << ahead;
    walk(5 * kPerPage + 2, 5 * kPerPage + 2);
    EXPECT_EQ(reads() - before, 2u) << "the walk's pages went; ahead " << ahead;
    ASSERT_EQ(CLSFIL(kFile, 0), 0);

    // One load ahead takes at most an eighth of the cache.
    std::vector<uint32_t> every_page;
    for (uint32_t k = 1; k < kPages * kPerPage; k += kPerPage) every_page.push_back(at(k));
    ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
    ixrecprefetch(kFile, every_page.data(), every_page.size());
    EXPECT_EQ(ixpageheld(), ixpagecapacity() / 8);
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    stop();
  }
}

TEST_F(PageRunTest, AHotSetLargerThanTheTrialShareSurvivesRepeatedScans) {
  start("1");   // 256 pages, of which at most 205 kept
  const std::string name = path("fixed.dat");
  constexpr uint32_t kPages = 700;
  constexpr uint32_t kHot = 150;   // every fourth page from page 20
  write_file(name, kPages * kPerPage - 1);
  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  auto hot = [&](uint32_t h) { return (20 + 4 * h) * kPerPage + 1 + h % (kPerPage - 1); };
  for (int round = 0; round < 2; ++round)
    for (uint32_t h = 0; h < kHot; ++h) walk(hot(h), hot(h));
  for (int scan = 0; scan < 3; ++scan) {
    walk(1, kPages * kPerPage - 1);
    EXPECT_LE(ixpageheld(), ixpagecapacity()) << scan;
    const uint32_t before = reads();
    for (uint32_t h = 0; h < kHot; ++h) walk(hot(h), hot(h));
    EXPECT_EQ(reads() - before, 0u) << scan;
  }
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();
}

// Loading ahead: the pages that reads at sorted positions lack come in runs
// of one read each, joined across small holes (those pages not kept), never
// past what the file holds, and each read then gives what the disk holds
// with no read of its own.
TEST_F(PageRunTest, LoadingAheadReadsRunsOfMissingPagesAndTheReadsFindThem) {
  constexpr uint32_t kEnd = 20 * kPerPage + 3;   // the file ends in page 20
  const struct {
    const char* name;
    std::vector<uint32_t> held;       // pages read at random places first
    std::vector<uint32_t> records;    // loaded ahead, then read
    uint32_t loads;                   // reads the load ahead makes
    std::vector<uint32_t> missing;    // pages read afterwards that it left out
  } cases[] = {
      {"pages that follow each other", {}, {2 * kPerPage, 2 * kPerPage + 5, 3 * kPerPage, 4 * kPerPage + 7}, 1, {}},
      {"holes of up to three pages", {}, {2 * kPerPage, 5 * kPerPage + 1, 9 * kPerPage + 2}, 1, {3, 6, 8}},
      {"a hole of four pages", {}, {2 * kPerPage, 7 * kPerPage}, 2, {3, 5}},
      {"pages already held", {3, 4}, {2 * kPerPage, 3 * kPerPage, 4 * kPerPage, 5 * kPerPage}, 1, {}},
      {"every page held", {3, 4}, {3 * kPerPage + 1, 4 * kPerPage + 1}, 0, {}},
      {"up to the file's end", {}, {18 * kPerPage, 19 * kPerPage, kEnd - 1, kEnd}, 1, {}},
      {"a page the file does not reach", {}, {19 * kPerPage, kEnd, kEnd + 2 * kPerPage}, 1, {}},
  };
  start(nullptr);
  for (const auto& c : cases) {
    const std::string name = path((std::string("ahead-") + std::to_string(&c - cases) + ".dat").c_str());
    write_file(name, kEnd);
    ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
    for (const uint32_t page : c.held) walk(page * kPerPage + 1, page * kPerPage + 1);
    walk(1, 1);   // the last read was in page 0: none below goes on from it
    std::vector<uint32_t> positions;
    for (const uint32_t k : c.records) positions.push_back(at(k));
    uint32_t before = reads();
    ixrecprefetch(kFile, positions.data(), positions.size());
    EXPECT_EQ(reads() - before, c.loads) << c.name;
    before = reads();
    for (const uint32_t k : c.records) {
      if (k <= kEnd) walk(k, k);
    }
    EXPECT_EQ(reads() - before, 0u) << c.name;
    for (const uint32_t page : c.missing) {
      before = reads();
      walk(page * kPerPage + 1, page * kPerPage + 1);
      EXPECT_EQ(reads() - before, 1u) << c.name << ": page " << page;
    }
    Bytes out(kLength);
    EXPECT_EQ(REDREC(kFile, at(kEnd + 1), out.data()), IX_POS_PAST_END) << c.name;
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
  }
  stop();
}

// A read that may be answered without a copy gives the bytes a copying
// read gives: from the cached page itself when they lie in one page, else
// in the caller's scratch, which is then all it writes; with the cache off
// always in the scratch.
TEST_F(PageRunTest, AReadWithoutACopyGivesWhatACopyingReadGivesFromThePageOrTheScratch) {
  constexpr uint32_t kEnd = 3 * kPerPage;
  const struct {
    const char* name;
    uint32_t position;
    uint32_t length;
    bool inPage;   // with the cache on
  } cases[] = {
      {"a record in its page", at(3), kLength, true},
      {"the last bytes of a page", IX_PAGE_SIZE - 40, 40, true},
      {"a read across two pages", at(kPerPage) - 100, 200, false},
      {"a record across two pages", at(2 * kPerPage) - kLength / 2, kLength, false},
  };
  for (const char* cache : {static_cast<const char*>(nullptr), "0"}) {
    start(cache);
    const std::string name = path(cache == nullptr ? "view-on.dat" : "view-off.dat");
    write_file(name, kEnd);
    ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
    wfils* file = ixfcbat(kFile);
    ASSERT_NE(file, nullptr);
    for (const auto& c : cases) {
      const std::string what = std::string(c.name) + (cache == nullptr ? ", cache on" : ", cache off");
      Bytes copied(c.length);
      ASSERT_EQ(ictio(IX_IOM_READ_RECORD, *file, c.position, copied.data(), c.length, nullptr), 0) << what;
      Bytes scratch(c.length, 0xEE);
      const uint8_t* bytes = nullptr;
      ASSERT_EQ(ictioview(*file, c.position, scratch.data(), c.length, &bytes), 0) << what;
      ASSERT_NE(bytes, nullptr) << what;
      EXPECT_EQ(Bytes(bytes, bytes + c.length), copied) << what;
      const bool fromPage = cache == nullptr && c.inPage;
      EXPECT_EQ(bytes == scratch.data(), !fromPage) << what;
      if (fromPage) {
        EXPECT_EQ(scratch, Bytes(c.length, 0xEE)) << what << ": the scratch is not written";
      }
    }
    Bytes scratch(kLength);
    const uint8_t* bytes = nullptr;
    EXPECT_EQ(ictioview(*file, at(kEnd + 1), scratch.data(), kLength, &bytes), IX_SHORT_READ)
        << "past the end, as a copying read answers";
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    stop();
  }
}

// Loading ahead is a hint: a failed read leaves no page, no platform code
// and no error, and the reads then go to the disk; a file opened shared
// and a number not open load nothing.
TEST_F(PageRunTest, LoadingAheadThatFailsOrMayNotServeTheFileLeavesTheReadsAsTheyWere) {
  start(nullptr);
  const std::string name = path("fixed.dat");
  write_file(name, 12 * kPerPage);
  const std::vector<uint32_t> positions = {at(2 * kPerPage), at(3 * kPerPage), at(4 * kPerPage)};
  Bytes out(kLength);

  ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
  walk(1, 1);
  EXPECT_EQ(REDREC(kFile, at(12 * kPerPage + 1), out.data()), IX_POS_PAST_END);
  const int16_t code = ixWNGV->plat.sysiocod;
  ixfault_arm(ixfault_kind::read, 1, EIO);
  uint32_t before = reads();
  ixrecprefetch(kFile, positions.data(), positions.size());
  ixfault_clear();
  EXPECT_EQ(reads() - before, 1u);
  EXPECT_EQ(ixWNGV->plat.sysiocod, code);
  EXPECT_EQ(ixerror(), IX_POS_PAST_END) << "the error of the last call stands";
  before = reads();
  walk(2 * kPerPage, 2 * kPerPage);
  walk(3 * kPerPage + 1, 3 * kPerPage + 1);
  EXPECT_EQ(reads() - before, 2u) << "no page was kept";
  ASSERT_EQ(CLSFIL(kFile, 0), 0);

  ASSERT_EQ(OPNFIL(kFile, name.c_str(), IX_FM_SHARED), 0);
  before = reads();
  ixrecprefetch(kFile, positions.data(), positions.size());
  ixrecprefetch(kFile + 1, positions.data(), positions.size());
  EXPECT_EQ(reads() - before, 0u);
  EXPECT_EQ(ixpageheld(), 0u);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  stop();
}

// A set of pages smaller than the cache but larger than its trial share,
// read over and over, comes to be held whole, whether each round reads it
// at random places or in a sorted sweep that skips pages, even when pages
// read again earlier fill the kept list.
TEST_F(PageRunTest, ASetLargerThanTheTrialShareReadOverAndOverComesToBeHeld) {
  constexpr uint32_t kPages = 1000;
  constexpr uint32_t kSet = 150;    // 256 pages, at most 205 kept, 51 on trial
  constexpr uint32_t kStale = 205;  // read again once, then never
  const struct {
    const char* name;
    bool shuffled;
  } cases[] = {{"random places", true}, {"sorted sweep", false}};
  for (const auto& c : cases) {
    start("1");
    const std::string name = path((std::string("set-") + (c.shuffled ? "r" : "s") + ".dat").c_str());
    write_file(name, kPages * kPerPage - 1);
    ASSERT_EQ(OPNFIL(kFile, name.c_str(), 0), 0);
    auto record_of = [](uint32_t page) { return page * kPerPage + 1 + page % (kPerPage - 1); };
    for (int round = 0; round < 2; ++round)
      for (uint32_t h = 0; h < kStale; ++h) walk(record_of(500 + 2 * h), record_of(500 + 2 * h));
    std::vector<uint32_t> set;
    for (uint32_t h = 0; h < kSet; ++h) set.push_back(10 + 2 * h);
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
      if (c.shuffled) std::shuffle(set.begin(), set.end(), random);
      const uint32_t before = reads();
      for (const uint32_t page : set) walk(record_of(page), record_of(page));
      if (round == 0) {
        EXPECT_EQ(reads() - before, kSet) << c.name;
      } else if (round >= 2) {
        EXPECT_EQ(reads() - before, 0u) << c.name << " round " << round;
      }
      EXPECT_LE(ixpageheld(), ixpagecapacity());
    }
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    stop();
  }
}

TEST_F(PageRunTest, RandomReadsAndWritesInAFileLargerThanTheCacheGiveWhatTheDiskHolds) {
  constexpr uint32_t kPages = 600;
  constexpr uint32_t kCount = kPages * kPerPage - 1;
  std::map<uint32_t, Bytes> model;
  for (const char* mib : {"1", "0"}) {
    fixed_.clear();
    start(mib);
    const std::string file = path((std::string("fixed-") + mib + ".dat").c_str());
    write_file(file, kCount);
    ASSERT_EQ(OPNFIL(kFile, file.c_str(), 0), 0);
    std::mt19937 random(46);
    Bytes out(kLength);
    for (int step = 0; step < 6000; ++step) {
      const uint32_t k = 1 + random() % kCount;
      if (step % 5 == 0) {
        Bytes r = image(100000 + static_cast<uint32_t>(step), kLength);
        ASSERT_EQ(WRTREC(kFile, at(k), r.data()), 0) << k;
        fixed_[at(k)] = r;
      } else {
        ASSERT_EQ(REDREC(kFile, at(k), out.data()), 0) << k;
        ASSERT_EQ(out, fixed_[at(k)]) << k;
      }
      if (mib[0] == '1') {
        ASSERT_LE(ixpageheld(), ixpagecapacity());
      }
    }
    walk(1, kCount);
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    if (mib[0] == '1') {
      model = fixed_;
    } else {
      EXPECT_EQ(fixed_, model);
    }
    stop();
  }
  EXPECT_EQ(file_bytes(path("fixed-1.dat")), file_bytes(path("fixed-0.dat")));
}

// Two files whose pages outnumber the cache's chains each: their runs of
// chains meet, so chains mix the pages of both files, and a file's pages a
// chain-count apart share a chain too. Reads in order, loads ahead and
// reads at random places of both, with writes between, each give what that
// file holds, and a file closed leaves the other's pages found.
TEST_F(PageRunTest, PagesOfTwoFilesSharingChainsAreToldApart) {
  constexpr uint32_t kPages = 400;   // more than the 256 chains of 1 MiB
  constexpr uint32_t kCount = kPages * kPerPage - 1;
  constexpr int kOther = kFile + 1;
  start("1");
  const std::string names[] = {path("one.dat"), path("two.dat")};
  std::map<uint32_t, Bytes> models[2];
  for (int f = 0; f < 2; ++f) {
    write_file(names[f], kCount);
    for (auto& [p, r] : fixed_) r = image(p / kLength + 7919 * (f + 1), kLength);
    ASSERT_EQ(OPNFIL(kFile, names[f].c_str(), 0), 0);
    for (auto& [p, r] : fixed_) ASSERT_EQ(WRTREC(kFile, p, r.data()), 0) << p;
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    models[f] = fixed_;
  }
  const int files[] = {kFile, kOther};
  ASSERT_EQ(OPNFIL(kFile, names[0].c_str(), 0), 0);
  ASSERT_EQ(OPNFIL(kOther, names[1].c_str(), 0), 0);
  auto check = [&](int f, uint32_t k) {
    Bytes out(kLength);
    ASSERT_EQ(REDREC(files[f], at(k), out.data()), 0) << f << ' ' << k;
    ASSERT_EQ(out, models[f][at(k)]) << f << ' ' << k;
  };
  // In order through both, a page of each in turn.
  for (uint32_t k = 1; k <= kCount; ++k) {
    check(0, k);
    check(1, k);
  }
  std::mt19937 random(238);
  for (int step = 0; step < 4000; ++step) {
    const int f = static_cast<int>(random() % 2);
    const uint32_t k = 1 + random() % kCount;
    if (step % 7 == 0) {
      Bytes r = image(500000 + static_cast<uint32_t>(step), kLength);
      ASSERT_EQ(WRTREC(files[f], at(k), r.data()), 0) << k;
      models[f][at(k)] = r;
    } else if (step % 7 == 1) {
      std::vector<uint32_t> ahead;
      for (uint32_t j = k; j <= kCount && ahead.size() < 40; j += 1 + random() % 12) ahead.push_back(at(j));
      ixrecprefetch(files[f], ahead.data(), ahead.size());
    } else {
      check(f, k);
    }
    ASSERT_LE(ixpageheld(), ixpagecapacity());
  }
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  for (uint32_t k = 1; k <= kCount; ++k) check(1, k);
  ASSERT_EQ(CLSFIL(kOther, 0), 0);
  stop();
}

}  // namespace
}  // namespace isam::testing
