// A company file made by the engine itself in a temporary data root: the
// superfile host "Data:Books" of a started state, and members made inside it
// as the company-file creation makes them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "datamanager/members/member_file_defs.h"
#include "datamanager/state/dm_global.h"
#include "dmtypes/member_file_init.h"
#include "isam/access/isam_set.h"
#include "isam/access/layout_store.h"
#include "schema/engine_indexes.h"
#include "schema/engine_layout.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/foundation/temp_data_root.h"

// Two indexes over a 32-byte record (or the 32-byte fixed part of a
// variable-length one): 1 the record identifier at 8, unique; 2 a 10-byte
// name at 12, duplicates allowed, compared through an alternate sequence.
inline constexpr std::uint32_t kSmallRecordLength = 32;
inline constexpr std::uint8_t kIdKeyLength = 4;
inline constexpr std::uint8_t kNameKeyLength = 10;

inline IsamFCBInit smallMemberInit(const char* name, std::uint8_t fileMode) {
  IsamFCBInit init;
  const std::size_t length = std::min(std::strlen(name), std::size_t{kMemberNameSize - 1});
  std::memcpy(init.fName, name, length);
  init.fName[length] = '\0';
  init.fRecordLength = kSmallRecordLength;
  init.fTypicalLength = kSmallRecordLength;
  init.fFileMode = fileMode;
  init.fIndexCount = 2;
  init.fKeyLengths[0] = kIdKeyLength;
  init.fKeyLengths[1] = kNameKeyLength;
  return init;
}

class MemberSetOnEngine : public TempDataRoot {
 protected:
  static constexpr char kDataFile[] = "Data:Books";
  static constexpr char kHostFile[] = "Books";   // below the data root

  void SetUp() override {
    TempDataRoot::SetUp();
    fStates.SetUp();
    fHandle = fStates.begin();
    ASSERT_NE(fHandle, 0u);
    ASSERT_TRUE(state().SetDataFile(kDataFile));
    fHost = static_cast<const char*>(state().GetEngineDataFile());
    ASSERT_FALSE(fHost.empty());
    ifil host{};
    host.file_name = fHost.c_str();
    host.data_filno = -1;
    host.data_mode = 0x0202;  // superfile host, permanent, as a company file's
    ASSERT_EQ(CREIFIL(&host), 0);
    fHostFilno = host.result_filno;
    // The reversed byte order: its inverse is itself.
    for (int i = 0; i < IX_ALT_SEQUENCE_ENTRIES; ++i) fReversed[i] = static_cast<std::int16_t>(255 - i);
  }
  void TearDown() override {
    fStates.TearDown();
    TempDataRoot::TearDown();
  }

  DM_GLOBAL& state() { return *reinterpret_cast<DM_GLOBAL*>(fHandle); }

  // The two-index member of `init` inside the host, made and closed again.
  void makeSmallMember(const IsamFCBInit& init) {
    iseg segments[2]{};
    segments[0] = {8, kIdKeyLength, 1};
    segments[1] = {12, kNameKeyLength, 0x20};
    iidx indexes[2]{};
    indexes[0].key_length = kIdKeyLength;
    indexes[0].segment_count = 1;
    indexes[0].segments = &segments[0];
    indexes[1].key_length = kNameKeyLength + 4;
    indexes[1].duplicates = 1;
    indexes[1].segment_count = 1;
    indexes[1].segments = &segments[1];
    indexes[1].alt_sequence = fReversed;
    const std::string name = fHost + "!" + init.fName;
    ifil def{};
    def.file_name = name.c_str();
    def.data_filno = -1;
    def.record_length = static_cast<std::uint16_t>(init.fRecordLength);
    def.data_extension = schema::kMemberDataExtension;
    def.data_mode = static_cast<std::uint16_t>(init.fFileMode | schema::kMemberPermanentMode);
    def.index_count = 2;
    def.index_extension = schema::kMemberIndexExtension;
    def.index_mode = schema::kMemberPermanentMode;
    def.indexes = indexes;
    ASSERT_EQ(CREIFILX(&def, nullptr, nullptr, 0, nullptr, nullptr), 0) << name;
    ASSERT_EQ(CLIFIL(&def), 0);
  }

  // "trnpr" with its record layout, as the company-file creation makes it.
  void makeTransList() {
    IsamFCBInit init;
    dmGetTransFileIsamFCBInit(&init);
    const std::string name = fHost + "!trnpr";
    schema::MemberDefinitionBlock block;
    schema::buildTransListDefinition(init, name.c_str(), block);
    ASSERT_EQ(CREIFILX(&block.fil, nullptr, nullptr, 0, nullptr, nullptr), 0);
    static constexpr char kNames[] = "Reserved\0Serial\0OpCode\0FileNum\0RecordID\0Image";
    schema::FieldNameCursor names;
    names.next = kNames;
    names.end = kNames + sizeof kNames;
    DATOBJ rows[schema::kTransListLayoutRowCount]{};
    ASSERT_TRUE(schema::CreateTransListLayout(rows, names));
    ASSERT_EQ(PUTLAYOUT(block.fil.result_filno, std::span<const DATOBJ>(rows)), 0);
    ASSERT_EQ(CLIFIL(&block.fil), 0);
  }

  DMStateHolder fStates;
  DMHandle fHandle = 0;
  std::int16_t fHostFilno = -1;
  std::int16_t fReversed[IX_ALT_SEQUENCE_ENTRIES] = {};
  std::string fHost;   // the host's name for the engine
};
