// The redo journal replayed at an open: every valid entry from its start,
// in order, up to the first torn one or the first whose sequence number
// does not follow (an older entry left behind a checkpoint), never past
// them; then the journal goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "isam/control/file_control.h"
#include "isam/control/redo_journal.h"
#include "isam/format/redo_journal_format.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/file_open.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

// One entry: its sequence number and one stretch of text written at `at`.
struct Piece {
  std::uint64_t sequence;
  std::uint32_t at;
  std::string text;
};

std::vector<std::uint8_t> entryOf(const Piece& p) {
  std::vector<std::uint8_t> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.text.data());
  ixjournalencode(p.sequence, 0, {{p.at, static_cast<std::uint32_t>(p.text.size()), bytes}}, out);
  return out;
}

class RedoReplayTest : public InitialisedEngineTest {
 protected:
  // The file "data" holding `before`, its journal holding `journal`; the
  // file's bytes after a replay.
  std::string replayed(const std::string& before, const std::vector<std::uint8_t>& journal) {
    const std::string data = path("data");
    std::ofstream(data, std::ios::binary) << before;
    std::ofstream out(ixjournalname(data.c_str()), std::ios::binary);
    out.write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
    out.close();
    wfils phys;
    cpynbuf(phys.name, data.c_str(), sizeof phys.name);
    phys.fd = ixrefopen(data.c_str(), 0);
    EXPECT_GE(phys.fd, 0);
    EXPECT_EQ(ixjournalreplay(phys), 0);
    ixrefclos(phys.fd, 0);
    EXPECT_FALSE(ixjournalexists(data.c_str())) << "the journal goes once replayed";
    return read_whole_file(data);
  }
};

TEST_F(RedoReplayTest, EntriesFromTheStartAreReplayedInOrderUntilOneIsTornOrOutOfSequence) {
  const std::vector<std::uint8_t> zeros(IX_JOURNAL_HEADER, 0);
  const auto cut = [](std::vector<std::uint8_t> bytes) {
    bytes.resize(bytes.size() - 1);
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<std::vector<std::uint8_t>> parts;
    std::string after;
  } cases[] = {
      {"one entry", {entryOf({7, 0, "AAAA"})}, "AAAA------"},
      {"each in order, the later over the earlier",
       {entryOf({7, 0, "AAAA"}), entryOf({8, 2, "BBBB"}), entryOf({9, 8, "CC"})},
       "AABBBB--CC"},
      {"a gap in the sequence ends it", {entryOf({7, 0, "AAAA"}), entryOf({9, 2, "BBBB"})}, "AAAA------"},
      {"an older entry behind a newer, shorter one ends it",
       {entryOf({12, 0, "AA"}), entryOf({11, 4, "OLD"}), entryOf({13, 6, "X"})},
       "AA--------"},
      {"a torn entry ends it", {entryOf({7, 0, "AAAA"}), cut(entryOf({8, 2, "BBBB"}))}, "AAAA------"},
      {"a checkpoint's zeroed header: nothing", {zeros, entryOf({8, 2, "BBBB"})}, "----------"},
      {"an empty journal: nothing", {}, "----------"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> journal;
    for (const auto& part : c.parts) journal.insert(journal.end(), part.begin(), part.end());
    EXPECT_EQ(replayed("----------", journal), c.after);
  }
}

}  // namespace
