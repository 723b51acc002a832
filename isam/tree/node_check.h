// Acceptance of a node image just read from disk.
#pragma once

#include <cstdint>

#include "isam/tree/node_image.h"

namespace isam {

// Takes the header from the image's disk bytes into b.hdr (host order), sets
// the level's geometry (ixnodcap) and checks the node before anything walks
// it. Returns 0 or:
//   kForeignMember  the member byte is another index's (a reader may retry:
//                   the node may have been caught mid-write);
//   kBadNode        leaf flag neither 0 nor 1, or a non-leaf node with a
//                   nonzero exception count;
//   kEntryArea      bytes used above the key space, entry count above the
//                   entry limit, or entries that do not fill the used bytes
//                   exactly;
//   kCompression    an L or T byte breaking the stored-form invariants, or a
//                   first entry claiming a shared prefix.
// A released node (predecessor all ones, successor not) is accepted whatever
// its member byte and contents: every walk restarts on meeting it, and the
// entry accessors stay bounded regardless.
std::int16_t accept_node(node_image& b);

}  // namespace isam
