// Reading and writing a file's 128-byte header through its control block.
//
// Index files and variable-length data files keep their extent fields
// (offsets 0-11) apart: the full header write covers bytes 12-127 only, and
// the short header is written on its own when the extent changes.
#pragma once

#include "isam/control/file_control.h"

inline constexpr int IX_REDHDR_REREAD = 0;
inline constexpr int IX_REDHDR_OPEN = 1;   // the first read at open
// A re-read that may take the bytes this open last read or wrote instead of
// the disk's: only while the physical file is opened neither shared nor
// read-only, so that no other open can have changed them, and while its
// descriptor has stayed open since (see ixhdrepochnext).
inline constexpr int IX_REDHDR_KNOWN = 2;

// Forgets every header read or written so far (IX_REDHDR_KNOWN reads the
// disk again): called whenever a descriptor closes, since the exclusive open
// that vouched for the bytes ends with it.
void ixhdrepochnext();

// The descriptor epoch now: what a process learnt of an exclusive file's
// bytes under an earlier one may predate another open's writes, or a
// rollback of held writes.
uint64_t ixhdrepoch();

// Reads the header at the file's header position (offset 80 of the header as
// last known; a member's read goes to its host) into the control block. On a
// re-read the process keeps its own open mode, only the permanence bit
// following the open; the first read at open takes the mode from disk.
// IX_REDHDR_KNOWN gives what a re-read gives, from memory when it can.
// Returns: IX_NO_ERROR or the transfer error.
int redhdr(wfils& file, int mode);

// While the file's physical file holds, about to forget its held writes:
// takes the header as a re-read (IX_REDHDR_REREAD) would find it, from the
// disk's bytes kept under the first held write of it, without a read.
// Returns: false, changing nothing, when no such bytes were kept (the
// file's header was not known when first written, or a held write of
// another reached it first): the caller reads the disk.
bool ixhdrrestore(wfils& file);

// Increments the write counter and writes the header: all 128 bytes for a
// fixed-length data file, else bytes 12-127 at the header position + 12.
// Returns: IX_NO_ERROR or the transfer error.
int wrthdr(wfils& file);

// Writes the short header (offsets 0, 4 and 8) at the header position.
// Returns: IX_NO_ERROR or the transfer error.
int filhdr(wfils& file);

// What wrthdr and filhdr write together, in one transfer: increments the
// write counter and writes all 128 bytes at the header position. The two
// parts are adjacent and no sync ever separated them, so one transfer
// promises the disk no less, and a process cannot end between them.
// Returns: IX_NO_ERROR or the transfer error.
int wrthdrall(wfils& file);

// Index headers put off to the end of a batch (the key changes of one
// record), so that the headers of a member's indexes, which follow one
// another in the host, go in one transfer instead of one each.
//
// Invariants:
// - Only wrthdr of an index whose header bytes this open knows, on a
//   physical file that does not hold, waits; every other write goes at once.
// - A waiting header is what the file holds to every reader: a transfer of
//   ictio that reaches its bytes writes it first (ixhdrbatchtouch), and the
//   control block's image holds it already. Nothing waits past the batch's
//   end, so an operation leaves on disk exactly the bytes it left writing
//   each header at once.
// - Two headers go as one only when the bytes between them (the second's
//   extent fields) are known too, and the transfer writes them as they are.
class ixhdrbatch {
 public:
  // Opens a batch unless one is open (an inner batch does nothing).
  ixhdrbatch();
  // Ends the batch as end() does, the error lost (a failing caller's path).
  ~ixhdrbatch();
  ixhdrbatch(const ixhdrbatch&) = delete;
  ixhdrbatch& operator=(const ixhdrbatch&) = delete;

  // Writes the waiting nodes, then every waiting header, and closes the
  // batch; a second call does nothing.
  // Returns: IX_NO_ERROR, or the first transfer error with *filno (when
  // given) the file number of the header or node it failed for; the image
  // of each header not written is forgotten.
  int end(int16_t* filno = nullptr);

 private:
  bool outer_;
};

// What a node write put off in a batch (ixhdrbatchnode) that then fails
// asks of the node buffers: to forget the buffer of `node` of `index`, whose
// bytes the disk does not hold, as a failed write at once would.
using ixnodewritefailed = void (*)(wfils& index, uint32_t node);

// Within an open batch, node writes wait too, so that the nodes of a
// member's indexes that lie one after the other in the host (as the leaves
// that two indexes split into at about the same time do) go in one transfer.
//
// Invariants:
// - Only one run of nodes waits: each one joins it where the run ends, in
//   the same physical file, which holds neither held writes nor a shared or
//   read-only open; any other node write first writes the run.
// - Any other transfer of ictio (of any file, read or write), a sync and a
//   close write the waiting run first, so every write still reaches the
//   file in the order it was made, and a process ended at any point leaves
//   one of the states that writing each node at once could leave.
// - The run goes before the batch's waiting headers at its end.
//
// - A run of one node is written from the node buffer's own bytes, not a
//   copy: the node buffers call ixhdrbatchnodechanging before anything may
//   change a buffer's bytes (a hand-out, a read into it, a write of it),
//   which takes the copy first.
//
// Puts off the write of `length` bytes at `position` of `index` for node
// `node`; false when the write must go at once. `rc` is the error of
// writing the run waiting before, when this node joined none and writing
// that run failed: the node is then not written either.
// Requires: `bytes` stay as they are until ixhdrbatchnodechanging is called
// for them or the run is written.
bool ixhdrbatchnode(wfils& index, uint32_t node, uint32_t position, const void* bytes, uint32_t length,
                    ixnodewritefailed failed, int& rc);

// The bytes of a node buffer that the waiting run is written from; null
// when the run, if any, holds its own copy.
extern const void* ixhdrbatchnodebytes;
void ixhdrbatchnodecopy();

// Before the bytes of a node buffer at `bytes` may change: a waiting run
// written from them takes its copy of them now.
inline void ixhdrbatchnodechanging(const void* bytes) {
  if (bytes == ixhdrbatchnodebytes) ixhdrbatchnodecopy();
}

// Writes the waiting run of nodes, if any.
// Returns: IX_NO_ERROR or the transfer error (each node's buffer forgotten).
int ixhdrbatchnodes();

// ictio's call before each transfer of `phys`: writes first the waiting
// nodes, then the waiting headers that [position, position + length)
// reaches. Cheap when none wait.
// Returns: IX_NO_ERROR, or the error of writing the waiting nodes: the
// transfer must not go then.
int ixhdrbatchtouch(const wfils& phys, uint32_t position, uint32_t length);

// Whether nodes or headers wait for the end of the batch: while none do, a
// transfer's ixhdrbatchtouch writes nothing.
bool ixhdrbatchwaiting();

// For tests: false makes every header and node write go at once, batch or
// not.
void ixhdrbatchenable(bool on);

// For tests: false makes every node write go at once, batch or not, while
// the headers may still wait.
void ixhdrbatchnodeenable(bool on);
