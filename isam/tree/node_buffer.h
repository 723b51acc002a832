// The node buffers: a fixed pool of node images through which every index
// node is read and written, found again by (node, file number) through the
// node table (isam/tree/node_table.h) and reused least recently used first.
//
// Writes go through at once: a buffer is never left changed between
// requests. Nodes of a shared file are never served from a buffer: every
// request reads the node again, and a written buffer is freed.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/tree/node_image.h"

// The key a node buffer is entered under in the node table: kept apart from
// the buffer's own node and file number, which change while it is read into.
struct ixnodlink {
  bool entered = false;
  uint32_t node = 0;
  int16_t filno = -1;
};

inline constexpr char IX_NODE_CLEAN = 'n';
inline constexpr char IX_NODE_CHANGED = 'y';

// ixgetnod mode that only looks in the buffers: no read, no counting.
inline constexpr int IX_GETNOD_CACHED = 3;

// ixputhsh lists.
inline constexpr int IX_LIST_LRU = 0;
inline constexpr int IX_LIST_HASH = 2;

struct trebuf {
  trebuf() = default;
  trebuf(const trebuf&) = delete;
  trebuf& operator=(const trebuf&) = delete;

  // The fields a lookup touches come first, in one cache line; the image's
  // own fields follow.
  uint32_t node = 0;            // node position, 0 = free
  int16_t filno = -1;           // the index's file number, -1 = free
  int16_t phys_filno = -1;      // its physical file's number
  wfils* index = nullptr;
  char update = IX_NODE_CLEAN;
  ixnodlink link;               // its key in the node table
  uint64_t hold = 0;            // the hold it was last handed out in (ixholdserial)
  isam::node_image image;
};

// Builds the instance's node buffers (all free), their LRU ring
// (isam/tree/node_order.h) and their node table (at least two slots a
// buffer, node_hash_size of them); called by initialisation.
// Returns: IX_NO_ERROR, or IX_INIT_NO_MEMORY when memory is lacking.
int ixnodinit(ixinstblk& inst);

// Frees the node buffers of `inst`, their ring and their node table.
void ixnodfree(ixinstblk& inst);

// What a node image needs of an index header. `superfile_member` says the
// holding file has a member ordinal, so every node carries an 18-byte record
// header in front.
isam::node_params ixnodparams(const isam::FileHeader& index, bool superfile_member);

// Returns: the node params of an open index (or of a variable-length file's
// space index).
isam::node_params ixnodparams(const wfils& index);

// The buffer holding `node` of `index`, read and checked when it is not
// buffered (or always, for a shared file). Mode IX_GETNOD_CACHED only looks.
// Requires: `index` open.
// Returns: the buffer, or nullptr with the engine error set.
// Errors: IX_NO_LEAF node 0 (logged) or a damaged node; IX_NODE_OTHER_MEMBER
// a node of another member after three reads (logged); the read error.
trebuf* ixgetnod(int mode, uint32_t node, wfils& index);

// Notes in `index` a finger on `b`, the leaf buffer its current key (node,
// entry and key) now lies in, just handed out by ixgetnod: none when the key
// is longer than the finger keeps. Requires: the current key taken from `b`.
void ixnodnote(wfils& index, trebuf& b);

// The buffer of the finger ixnodnote left in `index`, when it still stands:
// no node buffer of the instance has been handed out, read into, written or
// freed since (so the buffer holds the current node as it did, and is the
// most recently used), no hold has begun, the index is not shared (whose
// nodes are read again at every request) and its current node, entry and
// key are the ones noted. It is counted as ixgetnod counts a buffer found.
// Returns: the buffer, or nullptr (nothing counted) when the finger does not
// stand.
trebuf* ixnodagain(wfils& index);

// Reads `node` into the buffer, up to three times while the node is refused,
// and accepts it only when its header and entries are sound.
// Returns: IX_NO_ERROR or the error.
// Errors: as ixgetnod.
int rednod(trebuf& buffer, uint32_t node, wfils& index);

// Writes the buffer's image at once, or, inside a batch, puts the write off
// to join the next node's (ixhdrbatchnode, isam/control/header_io.h); a
// shared file's buffer is freed after.
// Returns: IX_NO_ERROR or the write error.
int wrtnod(trebuf& buffer);

// Stores the entry count, marks the buffer changed and writes it; with
// make_recent > 0 it first becomes the most recently used; with unlock and
// no error the node's lock is released.
// Returns: IX_NO_ERROR, or the write or unlock error.
int putnod(trebuf& buffer, int entry_count, int make_recent, bool unlock);

// Returns: the least recently used buffer, moved to the most recently used
// end and written first when it holds changes; nullptr when that write
// fails, with its error set.
trebuf* lrubuf(int mode, uint32_t node, wfils& index);

// IX_LIST_LRU: moves the buffer to the front (front = 1) or back (0) of the
// LRU list; the back is the most recently used end. IX_LIST_HASH: enters the
// buffer in the node table under its node and file number (nothing for node
// 0), in place of any other buffer entered under them, which is freed.
void ixputhsh(trebuf& buffer, int which, int front);

// Returns: the node table slot at which the search for (node, file number)
// starts.
int ixhash(int filno, uint32_t node);

// Returns: the buffer entered under (node, file number); nullptr for node 0
// or none.
trebuf* ixhshbuf(uint32_t node, int filno, int which);

// While the buffer's physical file holds, about to forget its held writes:
// the buffer takes back its node as rednod would read it, from the disk's
// bytes kept at the hold's first use of the buffer; it is freed (as by
// ixclrhsh) when none were kept or they are not a sound node.
void ixnodrestore(trebuf& buffer);

// Frees a buffer and puts it at the front of the LRU list, to be reused first.
void ixclrhsh(trebuf& buffer);

// Frees every buffer of a file number and clears the index's active count
// and root in its control block.
void ixidxfrsh(int filno);

// Writes the changed buffers of a host file and its members and frees every
// buffer of them: the node buffers' part of closing the file.
// Returns: IX_NO_ERROR or the first write error.
int ixnodrel(wfils& host);

// The active key count of an index (or of a variable-length file's space
// index); a shared file's header is re-read first.
// Returns: the count, or 0 with the engine error set.
// Errors: tstfnm's; IX_WRONG_FILE_TYPE a fixed-length data file; the
// re-read's.
uint32_t IDXENT(int filno);

// A shared file's header is re-read first.
// Returns: the root node (0 = empty tree); 0 when the re-read fails, its
// error set.
uint32_t gtroot(wfils& index);

// Under the index header's lock: re-reads the header, adds delta to the
// active key count and writes it.
// Returns: IX_NO_ERROR, or the lock, read or write error.
int hdrupd(wfils& index, int32_t delta);

// Writes the record position into the last 4 bytes of a key, most
// significant byte first. The key is the index's key length long.
void prpdup(uint8_t* key, const wfils& index, uint32_t position);

// Returns: the 1-based position of the first `byte` among n bytes, 0 when
// absent.
int ixcdelm(const uint8_t* buffer, uint8_t byte, int n);
