// The engine's conversion tables of its stored structures. Every head is
// packed (alignment 1) with delimiter, pad and length 0; only the field and
// block counts differ.
#include "isam/format/convert.h"

namespace isam {
namespace {

// A block with repeat count r stands for r + 1 fields, so `fields` is the sum of those over an
// array's rows and `blocks` is the number of rows. A change to one of the arrays needs both of its
// counts changed with it. For kNod: 2 + 4 + 2 = 8 fields in 3 blocks.
constexpr convmap engine_map(std::uint32_t fields, std::uint32_t blocks) {
  // The second value is the alignment ixadjadr works with. At 1 its mask, alignment - 1, is 0, so
  // the types used in these tables get no padding and each field starts where the one before it
  // ends.
  return convmap{0, 1, 0, 0, 0, fields, blocks};
}

// Field blocks: length in bytes, type, repeat count minus 1.
constexpr convfld kHdr[] = {
    {4, 0x33, 9},  // offsets 0-39
    {2, 0x21, 7},  // 40-55
    {1, 0x10, 7},  // 56-63
    {2, 0x21, 3},  // 64-71
    {4, 0x33, 4},  // 72-91
    {2, 0x21, 3},  // 92-99
    {4, 0x33, 6},  // 100-127
};
constexpr convfld kNod[] = {{4, 0x33, 1}, {2, 0x21, 3}, {1, 0x10, 1}};
constexpr convfld kVar[] = {{2, 0x29, 0}, {4, 0x33, 1}};
// The first two rows are those of kVar (10 bytes); two more 4-byte numbers bring it to 18.
constexpr convfld kSup[] = {{2, 0x29, 0}, {4, 0x33, 1}, {4, 0x33, 1}};
// The 4-byte number sits at offset 1. An alignment of 4 would push it to offset 4, as ixadjadr(4,
// 0x33, 1) is 3.
constexpr convfld kDel[] = {{1, 0x18, 0}, {4, 0x33, 0}};
constexpr convfld kRes[] = {{2, 0x29, 0}, {4, 0x33, 6}};
// 16 bytes come first, then 32 slots of 8 bytes, so slot n starts at 16 + 8 * n: slot 31 at 264,
// 272 bytes in all. A block repeats one width and type only, so a slot takes two rows and the
// slots cannot fold into one repeated row.
constexpr convfld kFdf[] = {
    {8, 0x90, 0}, {4, 0x3B, 1},                // name, next free offset, time stamp
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 0: offset, allocated, used
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 1
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 2
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 3
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 4
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 5
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 6
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 7
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 8
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 9
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 10
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 11
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 12
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 13
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 14
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 15
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 16
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 17
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 18
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 19
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 20
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 21
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 22
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 23
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 24
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 25
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 26
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 27
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 28
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 29
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 30
    {4, 0x3B, 0}, {2, 0x29, 1},  // slot 31
};
constexpr convfld kSeq[] = {{2, 0x21, 255}};
// Type 0x90 has no reversed bytes, so the 8 bytes of text keep their order while each number
// behind them is reversed as 4 bytes.
constexpr convfld kSct[] = {{8, 0x90, 0}, {4, 0x3B, 1}};
constexpr convfld kMap[] = {{1, 0x18, 3}, {4, 0x33, 2}};
constexpr convfld kBlk[] = {{2, 0x29, 0}, {1, 0x18, 1}};
constexpr convfld kFil[] = {{4, 0x3B, 0}, {2, 0x21, 6}};
// Matches kFil for the first 18 bytes, then has 4-byte numbers at 18, 22 and 26 and a 2-byte one
// at 30, 32 bytes in all.
constexpr convfld kFil2[] = {{4, 0x3B, 0}, {2, 0x21, 6}, {4, 0x3B, 2}, {2, 0x21, 0}};
constexpr convfld kIdx[] = {{2, 0x21, 5}};
constexpr convfld kSeg[] = {{2, 0x21, 2}};
constexpr convfld kCih[] = {{2, 0x21, 1}};
constexpr convfld kCib[] = {{2, 0x21, 1}, {4, 0x33, 0}};

}  // namespace

// head                                  blocks
const convmap ixhdrcmap = engine_map(46, 7);    const std::span<const convfld> ixhdrcfld{kHdr};
const convmap ixnodcmap = engine_map(8, 3);     const std::span<const convfld> ixnodcfld{kNod};
const convmap ixvarcmap = engine_map(3, 2);     const std::span<const convfld> ixvarcfld{kVar};
const convmap ixsupcmap = engine_map(5, 3);     const std::span<const convfld> ixsupcfld{kSup};
const convmap ixdelcmap = engine_map(2, 2);     const std::span<const convfld> ixdelcfld{kDel};
const convmap ixrescmap = engine_map(8, 2);     const std::span<const convfld> ixrescfld{kRes};
// 1 + 2 fields ahead of the slots and 3 in each of 32 slots make 99; the blocks are 2 + 32 * 2 =
// 66.
const convmap ixfdfcmap = engine_map(99, 66);   const std::span<const convfld> ixfdfcfld{kFdf};
const convmap ixseqcmap = engine_map(256, 1);   const std::span<const convfld> ixseqcfld{kSeq};
const convmap ixsctcmap = engine_map(3, 2);     const std::span<const convfld> ixsctcfld{kSct};
const convmap ixmapcmap = engine_map(7, 2);     const std::span<const convfld> ixmapcfld{kMap};
const convmap ixblkcmap = engine_map(3, 2);     const std::span<const convfld> ixblkcfld{kBlk};
const convmap ixfilcmap = engine_map(8, 2);     const std::span<const convfld> ixfilcfld{kFil};
const convmap ixfilcmap2 = engine_map(12, 4);   const std::span<const convfld> ixfilcfld2{kFil2};
const convmap ixidxcmap = engine_map(6, 1);     const std::span<const convfld> ixidxcfld{kIdx};
const convmap ixsegcmap = engine_map(3, 1);     const std::span<const convfld> ixsegcfld{kSeg};
const convmap ixcihcmap = engine_map(2, 1);     const std::span<const convfld> ixcihcfld{kCih};
const convmap ixcibcmap = engine_map(3, 2);     const std::span<const convfld> ixcibcfld{kCib};

}  // namespace isam
