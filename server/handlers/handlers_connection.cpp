// Connection, company-file and user requests: 109, 110, 113, 114, 2, 9, 12,
// 121, 11, 47, 48, 40 to 42, 44, 46, 52, 59, 60, 64, 1 and 31.
#include <cstring>
#include <list>

#include "datamanager/state/dm_global.h"
#include "foundation/system_log.h"
#include "message/fixed_records.h"
#include "server/handlers/connections.h"
#include "server/handlers/handler_support.h"
#include "server/handlers/quit_peer.h"
#include "serverfolders/server_folders.h"

using namespace server_handlers;

namespace server_handlers {

// Request handlers read their arguments from the message in wire order, call the Data Manager with
// the connection's handle, and write the reply over the same message, so an argument has to be
// taken out before the reply is begun. Company-file names sent by a client pass the check below
// before an open or a delete reaches the manager, and a refused name is answered with false.
// Opening can replace the connection's state, so that handler looks the state up again before it
// starts the first read of the card file. Quitting depends on both the peer's address and the
// number of users.
bool IsCompanyFileName(const CKVString& name) {
  // A NUL inside the client's text would end the name early: "Books\0x" must not reach the file "Books".
  const int length = name.GetSizeOfString();
  const char* const text = name;
  return length > 0 && std::memchr(text, '\0', static_cast<std::size_t>(length)) == nullptr && IsPlainFileName(text);
}

// An empty path is the sign of a refused name, which callers test with IsEmpty(). "Books" gives
// its path in the Databases folder, while "" or "Books\0x" gives an empty string and no path is
// built from it.
CKVString CompanyFilePath(const CKVString& name) {
  return IsCompanyFileName(name) ? MakeDatabasePath(name) : CKVString();
}

}  // namespace server_handlers

// ---- the connection ----------------------------------------------------------

void ServerDM::PingServer(DM_GLOBAL*, CMessage& message) { AnswerBool(message, true); }
void ServerDM::Connect(DM_GLOBAL*, CMessage& message) { AnswerBool(message, true); }
// The connection ends once this reply is out (the dispatcher sees the ID).
void ServerDM::Disconnect(DM_GLOBAL*, CMessage& message) { AnswerBool(message, true); }

void ServerDM::QuitServer(DM_GLOBAL* state, CMessage& message) {
  sockaddr_storage peer{};
  socklen_t length = 0;
  // The order of the tests matters: the lookup fills peer and length, which the allow-list test
  // then reads. A peer that cannot be determined is refused like one that is not allowed.
  if (!dmConnectionPeer(state, &peer, &length) || !IsQuitPeerAllowed(peer, length, ReadQuitAllowList())) {
    SystemLog("ServerDM::QuitServer - refused to a peer that is neither local nor in %s", kQuitAllowedHostsKey);
    AnswerBool(message, false);
    return;
  }
  // Counted once, so that the answer and the action agree: with one user left the client hears
  // false and the server keeps running.
  const bool none = DM_GLOBAL::m_databases.GetUserCount() == 0;
  AnswerBool(message, none);
  // Takes effect once this reply has been sent.
  if (none) server_handlers::QuitServer();
}

// These three leave the message as it came in and write no reply into it.
void ServerDM::DMInitialize(DM_GLOBAL*, CMessage&) {}
void ServerDM::DMSync(DM_GLOBAL*, CMessage&) {}
void ServerDM::DMExit(DM_GLOBAL*, CMessage&) {}

// ---- company files on offer, open and close -----------------------------------

void ServerDM::DMOpenDataFile(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  // One statement per argument keeps the reads in wire order. Placed inside a single call they
  // could run in any order, as C++ does not fix the order in which arguments are evaluated.
  const auto text = Next<CKVString>(message);
  const auto name = Next<CKVString>(message);
  const bool exclusive = Next<bool>(message);
  const bool transactions = Next<bool>(message);
  const auto userKind = Next<std::int16_t>(message);
  const CKVString path = CompanyFilePath(name);
  // The text only has to be non-empty; it is not passed on to the open.
  if (text.IsEmpty() || path.IsEmpty()) {
    AnswerBool(message, false);
    return;
  }
  // The open may put another state in this one's place (and delete this
  // one): from here on only the connection's entry says which is in force.
  const int socket = SocketOf(state);
  const bool opened = Manager().DMOpenDataFile(HandleOf(state), path, name, exclusive, transactions, userKind);
  // Without a socket there is no entry to ask, so the state passed in stays the current one. With
  // a socket the entry decides, and a null entry skips the first read below.
  DM_GLOBAL* current = state;
  if (socket >= 0) current = StateOf(socket);
  AnswerBool(message, opened);
  if (opened && current != nullptr) SpeedupInitialFileAccess(HandleOf(current));
}

// One S per company file of the Databases folder, in the order the folder
// lists them; none when there is none.
void ServerDM::DMGetDatabaseNameList(DM_GLOBAL* state, CMessage& message) {
  // Emptied before the cast, so that a manager of another type also yields a reply with no names
  // instead of echoing the request.
  message.Empty();
  auto* const server = dynamic_cast<ServerDataManager*>(&Manager());
  if (server == nullptr) return;
  std::list<CKVString> names;
  server->DMGetDatabaseNameList(HandleOf(state), names);
  for (const CKVString& name : names) message.Add(name);
}

void ServerDM::DMCloseDataFile(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const bool force = Next<bool>(message);
  AnswerBool(message, Manager().DMCloseDataFile(HandleOf(state), force));
}

void ServerDM::DMIsFileOpen(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMIsFileOpen(HandleOf(state)));
}

void ServerDM::DMCloseFile(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const bool force = Next<bool>(message);
  AnswerBool(message, Manager().DMCloseFile(HandleOf(state), file, force));
}

// ---- exclusive use and the user file lock ---------------------------------------

void ServerDM::DMHasExclusiveAccess(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMHasExclusiveAccess(HandleOf(state)));
}

void ServerDM::DMSetExclusiveAccess(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const bool exclusive = Next<bool>(message);
  AnswerBool(message, Manager().DMSetExclusiveAccess(HandleOf(state), exclusive));
}

void ServerDM::DMLockFile(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMLockFile(HandleOf(state)));
}
void ServerDM::DMUnlockFile(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMUnlockFile(HandleOf(state)));
}
void ServerDM::DMIsFileLocked(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMIsFileLocked(HandleOf(state)));
}

void ServerDM::DMCountUsers(DM_GLOBAL* state, CMessage& message) {
  // The 16-bit type selects the overload of Add, so a wider variable here would change what the
  // client receives.
  const std::int16_t users = Manager().DMCountUsers(HandleOf(state));
  message.Empty();
  message.Add(users);
}

void ServerDM::DMCountClients(DM_GLOBAL* state, CMessage& message) {
  const std::int16_t clients = Manager().DMCountClients(HandleOf(state));
  message.Empty();
  message.Add(clients);
}

// ---- registered users -------------------------------------------------------------

void ServerDM::DMRegisterUser(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  // Despite its name this value is passed to the manager, and reading it also moves the message on
  // to the block.
  const auto unused = Next<std::int16_t>(message);
  const auto block = Next<CPointer>(message);
  const auto userKind = Next<std::int16_t>(message);
  // A shorter block would be read past its end by the copy below. A longer one is accepted and its
  // extra bytes are ignored.
  if (block.SizeOf() < IMNodeStored::kSize) {
    AnswerBool(message, false);
    return;
  }
  IMNodeStored node;
  std::memcpy(node.bytes, static_cast<const void*>(block), IMNodeStored::kSize);
  CNetworkToHostByteOrderHelper::NodeStored(&node);
  AnswerBool(message, Manager().DMRegisterUser(HandleOf(state), unused, &node, userKind));
}

void ServerDM::DMUnregisterUser(DM_GLOBAL* state, CMessage& message) {
  AnswerBool(message, Manager().DMUnregisterUser(HandleOf(state)));
}

void ServerDM::DMGetNodeStoredList(DM_GLOBAL* state, CMessage& message) {
  // Owned until the function returns, so the list is still there when it is converted in place and
  // added to the reply.
  const OwnedHandle nodes(Manager().DMGetNodeStoredList(HandleOf(state)));
  CHostToNetworkByteOrderHelper::NodeStoredList(nodes.get());
  message.Empty();
  message.Add(nodes.get());
}

void ServerDM::DMGetNodeStoredUserIDs(DM_GLOBAL* state, CMessage& message) {
  const OwnedHandle ids(Manager().DMGetNodeStoredUserIDs(HandleOf(state)));
  // 4 is the size in bytes of one ID; another width would swap bytes across neighbouring IDs.
  CHostToNetworkByteOrderHelper::HList(ids.get(), 4);
  message.Empty();
  message.Add(ids.get());
}

// ---- creating and deleting company files --------------------------------------------

void ServerDM::DMDeleteDatabase(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto name = Next<CKVString>(message);
  // The manager takes the bare name here, not a path as in the open, so the name is checked
  // directly.
  if (!IsCompanyFileName(name)) {
    AnswerBool(message, false);
    return;
  }
  AnswerBool(message, Manager().DMDeleteDatabase(HandleOf(state), name));
}

// Does nothing: company files are created through DMCreateDataShell, which calls the manager's
// function of this name.
void ServerDM::DMCreateTAVODat(DM_GLOBAL*, CMessage&) {}
