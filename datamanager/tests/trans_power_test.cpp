// A power cut at any moment of a transaction workload: the writes and syncs
// that reach the company file and its redo journal are recorded, and both
// files are rebuilt as a cut would leave them at a point (in each file
// every write before its last sync, and a seeded sample of the later ones,
// each whole, left out or torn at 512-byte sectors, applied in any order).
// The next open must recover every transaction whose commit returned, no
// half of any, and a sound file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "datamanager/tests/support/account_workload.h"
#include "datamanager/tests/support/trans_fixture.h"
#include "foundation/posix_fs.h"
#include "isam/control/file_control.h"
#include "isam/control/held_writes.h"
#include "isam/control/redo_journal.h"
#include "isam/platform/fault_injection.h"
#include "testing/disk_check.h"

namespace {

using namespace account_workload;

// One recorded event; `journal` tells the journal's from the company file's.
struct Io {
  bool sync;
  bool journal;
  std::uint32_t position;
  std::vector<std::uint8_t> bytes;
};
std::vector<Io> gIos;
const wfils* gHost = nullptr;  // the company file's block: its descriptor and its journal's

void record(const ixtrace_io& io) {
  if (io.fd != gHost->fd && io.fd != gHost->journal_fd) return;
  const auto* p = static_cast<const std::uint8_t*>(io.bytes);
  gIos.push_back(
      {io.event == ixtrace_event::sync, io.fd != gHost->fd, io.position, std::vector<std::uint8_t>(p, p + io.length)});
}

constexpr std::uint32_t kSector = 512;

void apply(std::vector<std::uint8_t>& disk, std::uint32_t position, const std::uint8_t* bytes, std::size_t length) {
  if (disk.size() < position + length) disk.resize(position + length, 0);
  std::copy(bytes, bytes + length, disk.begin() + position);
}

// The workload of the random kills: transfers between the accounts, three
// in four committed. `transfers` of them make one transaction.
struct Workload {
  int transactions;
  int transfers;
  std::uint32_t room;   // bytes the engine may hold, 0 its default
  std::uint32_t bound;  // the journal's bound: small, so that checkpoints fall inside
};

class TransPowerTest : public AccountWorkload<TransFixture>, public testing::WithParamInterface<Workload> {
 protected:
  void SetUp() override {
    fOpenInSetUp = false;
    TransFixture::SetUp();
    if (HasFatalFailure()) return;
    foundation::ResolvedPath resolved;
    ASSERT_EQ(foundation::ResolveMacPath("Data:Books", &resolved), kFsNoErr);
    fPath = resolved.posix;
    ASSERT_TRUE(openAll());
    for (std::uint32_t i = 0; i < kAccounts; ++i) ASSERT_EQ(insert(account(kFirstAccount + i, kStartAmount)), kTransOK);
    closeAll();
  }
  void TearDown() override {
    ixtrace_set(nullptr);
    ixholdsetcapacity(0);
    ixjournalsetbound(0);
    TransFixture::TearDown();
  }

  std::vector<std::uint32_t> amounts() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < kAccounts; ++i) out.push_back(amount(kFirstAccount + i));
    return out;
  }
  std::vector<std::uint8_t> fileBytes() {
    std::ifstream in(fPath, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void writeFile(const std::vector<std::uint8_t>& bytes) { writeFile(fPath, bytes); }

  // Runs the workload with its writes recorded, its close included;
  // fStates[k] is the accounts after k commits, fAcked[k] the number of
  // events when the k+1-th commit returned.
  void runRecorded(const Workload& w) {
    ASSERT_TRUE(openAll());
    ASSERT_EQ(controller().RecoverCompanyFile(), kTransOK);
    ASSERT_EQ(state().FlushDataFileToDisk(), kTransOK);
    fBase = fileBytes();
    fStates = {amounts()};
    gIos.clear();
    gHost = tstfnm(state().GetIsamFileNumber());
    ixholdsetcapacity(w.room);
    ixjournalsetbound(w.bound);
    const unsigned checkpoints = ixjournalcheckpoints();
    ixtrace_set(&record);
    std::mt19937 moves(41);
    for (int t = 0; t < w.transactions; ++t) {
      const bool commit = moves() % 4 != 0;
      ASSERT_EQ(controller().BeginTrans(), kTransOK);
      for (int k = 0; k < w.transfers; ++k) {
        const std::uint32_t from = kFirstAccount + moves() % kAccounts;
        const std::uint32_t to = kFirstAccount + moves() % kAccounts;
        const std::uint32_t value = moves() % 50;
        ASSERT_EQ(transUpdate(account(from, amount(from) - value)), kTransOK);
        ASSERT_EQ(transUpdate(account(to, amount(to) + value)), kTransOK);
      }
      fEnds.push_back(gIos.size());
      ASSERT_EQ(controller().EndTrans(commit), kTransOK);
      if (commit) {
        fAcked.push_back(gIos.size());
        fStates.push_back(amounts());
      }
    }
    fCheckpoints = ixjournalcheckpoints() - checkpoints;
    // The close checkpoints what the last groups left in the journal.
    closeAll();
    ixtrace_set(nullptr);
    ixholdsetcapacity(0);
    ixjournalsetbound(0);
    EXPECT_GT(fCheckpoints, 0u) << "the bound lets checkpoints fall inside the workload";
  }

  // The disk of a cut after the first `point` events, in one file (the
  // journal's or the company file's, from `base`): `seed` picks which of
  // the writes after that file's last sync reached it, and which of those
  // tore.
  std::vector<std::uint8_t> diskAt(std::size_t point, unsigned seed, bool journal, std::vector<std::uint8_t> disk) {
    std::size_t synced = 0;
    for (std::size_t i = 0; i < point; ++i)
      if (gIos[i].sync && gIos[i].journal == journal) synced = i + 1;
    for (std::size_t i = 0; i < synced; ++i)
      if (!gIos[i].sync && gIos[i].journal == journal) apply(disk, gIos[i].position, gIos[i].bytes.data(), gIos[i].bytes.size());
    std::mt19937 pick(seed);
    struct Piece {
      std::uint32_t position;
      const std::uint8_t* bytes;
      std::size_t length;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = synced; i < point; ++i) {
      const Io& io = gIos[i];
      if (io.sync || io.journal != journal || pick() % 2 == 0) continue;
      ++fInFlight;
      if (pick() % 3 != 0) {
        pieces.push_back({io.position, io.bytes.data(), io.bytes.size()});
        continue;
      }
      // Torn: each sector of it reaches the disk or not.
      ++fTorn;
      for (std::uint32_t at = io.position; at < io.position + io.bytes.size();) {
        const std::uint32_t next =
            std::min<std::uint32_t>((at / kSector + 1) * kSector, io.position + static_cast<std::uint32_t>(io.bytes.size()));
        if (pick() % 2 != 0) pieces.push_back({at, io.bytes.data() + (at - io.position), next - at});
        at = next;
      }
    }
    std::shuffle(pieces.begin(), pieces.end(), pick);
    for (const Piece& p : pieces) apply(disk, p.position, p.bytes, p.length);
    return disk;
  }

  // Both files as a cut after `point` leaves them; no journal before the
  // workload first wrote one.
  void makeDisk(std::size_t point, unsigned seed) {
    writeFile(diskAt(point, seed, false, fBase));
    const std::string journal = ixjournalname(fPath.c_str());
    std::remove(journal.c_str());
    const bool made = std::any_of(gIos.begin(), gIos.begin() + static_cast<std::ptrdiff_t>(point),
                                  [](const Io& io) { return io.journal; });
    if (made) writeFile(journal, diskAt(point, seed * 7 + 1, true, {}));
  }

  // Opens the disk of a cut, recovers it and checks it. Empty when sound.
  std::string recoveredFinds(std::size_t point) {
    std::size_t acked = 0;
    while (acked < fAcked.size() && fAcked[acked] <= point) ++acked;
    if (!openAll()) return "open";
    std::string wrong;
    if (const DMError e = controller().RecoverCompanyFile(); e.fErrorCode != 0) {
      wrong = "recovery " + std::to_string(e.fErrorCode) + "/" + std::to_string(e.fNativeErrorCode);
    } else if (!listIdleAndMembersSound()) {
      wrong = "list or members";
    } else {
      const std::vector<std::uint32_t> found = amounts();
      // Every commit that returned, and at most the one under way.
      const bool whole = found == fStates[acked] || (acked + 1 < fStates.size() && found == fStates[acked + 1]);
      if (!whole) wrong = "accounts after " + std::to_string(acked) + " commits";
    }
    closeAll();
    if (wrong.empty()) {
      const testing_support::DiskReport report = testing_support::check_disk_path(fPath);
      if (!report.problems().empty()) wrong = "disk check: " + report.problems().front();
    }
    return wrong;
  }

  // Which transaction's end a point lies in, and after how many of its
  // syncs; "running" while its changes are made.
  std::string where(std::size_t point) const {
    std::size_t t = 0;
    while (t < fEnds.size() && fEnds[t] < point) ++t;
    if (t == 0) return "before the first end";
    const std::size_t from = fEnds[t - 1];
    int syncs = 0;
    for (std::size_t i = from; i < point && i < gIos.size(); ++i)
      if (gIos[i].sync) ++syncs;
    return "end of transaction " + std::to_string(t) + " after its sync " + std::to_string(syncs);
  }

  std::string fPath;
  std::vector<std::uint8_t> fBase;
  std::vector<std::vector<std::uint32_t>> fStates;
  std::vector<std::size_t> fAcked;
  std::vector<std::size_t> fEnds;
  unsigned fCheckpoints = 0;  // checkpoints before the close
  std::size_t fInFlight = 0;  // writes after their file's last sync that reached a disk
  std::size_t fTorn = 0;      // of those, torn ones
};

// ZV_TRANS_POWER_ROUNDS sets the cuts tried: that many at syncs (spread
// over the workload) and as many at random points; each point is tried
// with ZV_TRANS_POWER_SUBSETS samples of the writes in flight.
TEST_P(TransPowerTest, ACutAtAnyPointKeepsEveryAcknowledgedCommitWholeAndNoHalfOfAny) {
  const Workload w = GetParam();
  runRecorded(w);
  if (HasFatalFailure()) return;
  const char* env_rounds = std::getenv("ZV_TRANS_POWER_ROUNDS");
  const char* env_subsets = std::getenv("ZV_TRANS_POWER_SUBSETS");
  const int rounds = env_rounds != nullptr ? std::atoi(env_rounds) : 20;
  const int subsets = env_subsets != nullptr ? std::atoi(env_subsets) : 2;
  // A cut at a sync finds the most writes in flight: every write since the
  // sync before it.
  std::vector<std::size_t> syncs;
  for (std::size_t i = 0; i < gIos.size(); ++i)
    if (gIos[i].sync) syncs.push_back(i);
  std::vector<std::size_t> points;
  const std::size_t step = std::max<std::size_t>(1, syncs.size() / static_cast<std::size_t>(std::max(rounds, 1)));
  for (std::size_t k = 0; k < syncs.size(); k += step) points.push_back(syncs[k]);
  points.push_back(gIos.size());
  std::mt19937 random(7);
  for (int r = 0; r < rounds && !gIos.empty(); ++r) points.push_back(random() % gIos.size());
  const std::vector<std::uint8_t> atEnd = fileBytes();
  int tried = 0;
  int failed = 0;
  for (const std::size_t point : points) {
    for (int s = 0; s < subsets; ++s) {
      const auto seed = static_cast<unsigned>(point * 131 + s);
      makeDisk(point, seed);
      const std::string wrong = recoveredFinds(point);
      ++tried;
      if (!wrong.empty()) {
        ++failed;
        ADD_FAILURE() << "cut after event " << point << " of " << gIos.size() << " (" << where(point) << "), seed "
                      << seed << ": " << wrong;
      }
    }
  }
  writeFile(atEnd);
  std::remove(ixjournalname(fPath.c_str()).c_str());
  std::printf("power cuts: %zu events (%u checkpoints and a close), %zu points, %d disks tried (%zu writes in "
              "flight reached them, %zu torn), %d unsound\n",
              gIos.size(), fCheckpoints, points.size(), tried, fInFlight, fTorn, failed);
  EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Workloads, TransPowerTest,
                         testing::Values(Workload{12, 1, 0, 12 << 10}, Workload{2, 500, 16384, 256 << 10}),
                         [](const testing::TestParamInfo<Workload>& info) {
                           return info.param.room == 0 ? std::string("TwoChangesEach") : std::string("ThousandChangesSpilled");
                         });

}  // namespace
