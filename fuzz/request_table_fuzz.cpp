// Random requests through the request table over a company file made at
// the start (request 31) and opened on the connection (request 9). The
// first input byte picks the request ID (0 to 121, or one outside the
// table), the second the element count, the rest is the request's body as
// a client may send it. A request that would not pass the connection's
// validation is not dispatched, as the connection drops it.
//
// Whatever the body holds, the handler must not crash or read past the
// message, and the reply must keep the request's ID (or be the no-handler
// reply) with a length word that matches its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/interface/data_manager.h"
#include "datamanager/state/dm_global.h"
#include "foundation/data_root.h"
#include "foundation/posix_fs.h"
#include "foundation/system_log.h"
#include "isam/core/status_log.h"
#include "lists/builders/list_builds.h"
#include "message/message.h"
#include "server/handlers/server_dm.h"
#include "server/net/server_net.h"
#include "serverfolders/server_folders.h"
#include "testing/datamanager/startup_record.h"
#include "testing/server/company_file_requests.h"

namespace {

constexpr char kCompanyFile[] = "Fuzz.TAV";

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::string sRoot;
int sSocket = -1;

// At exit: the connection ends as a peer's close ends it (its company file
// closed, its state gone), then the data root goes.
void endConnection() {
  const auto entry = ServerNet::m_globalsMap.find(sSocket);
  if (entry != ServerNet::m_globalsMap.end()) {
    DM_GLOBAL* const state = entry->second;
    ServerNet::m_globalsMap.erase(entry);
    CMessage close(12);
    close.Add(true);
    ServerNet::DoMakeResponse(state, close);
    GetDataManager().DMExit(state->GetHandle());
  }
  std::filesystem::remove_all(sRoot);
}

void createCompanyFile(DM_GLOBAL* state) {
  CMessage create = companyFileCreateRequest(kCompanyFile);
  ServerNet::DoMakeResponse(state, create);
}

void openCompanyFile(DM_GLOBAL* state) {
  CMessage open = companyFileOpenRequest(kCompanyFile, true);
  ServerNet::DoMakeResponse(state, open);
}

// The connection's socket: the state is entered in the connection map under
// one end of a socket pair, as an accepted connection is, so that an open
// may put another state in its place.
int connectionSocket() {
  static const int socket = [] {
    char tmpl[] = "/tmp/zv-request-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    sRoot = tmpl;
    SetDataRoot(sRoot);
    foundation::ResetVolumes();
    ixsetlogdir(sRoot.c_str());
    SetSystemLogBackground(true);
    if (InitServer() == nullptr) std::abort();
    DMINIT_STRUCT init = startupRecord();
    const DMHandle handle = GetDataManager().DMInitialize(0, &init);
    if (handle == 0) std::abort();
    InstallListBuilds();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    ServerNet::m_globalsMap[ends[0]] = reinterpret_cast<DM_GLOBAL*>(handle);
    sSocket = ends[0];
    return ends[0];
  }();
  return socket;
}

DM_GLOBAL* connection() {
  const int socket = connectionSocket();
  // Made again whenever a request has deleted it, opened again whenever
  // one has closed it.
  if (!std::filesystem::exists(sRoot + "/Zentrovalis VX/Databases/" + kCompanyFile)) {
    createCompanyFile(ServerNet::m_globalsMap[socket]);
  }
  if (!GetDataManager().DMIsFileOpen(ServerNet::m_globalsMap[socket]->GetHandle())) {
    openCompanyFile(ServerNet::m_globalsMap[socket]);
  }
  // Registered once the folders and volumes that the close walks exist, so
  // that it runs before they are destroyed.
  static const bool registered = std::atexit(endConnection) == 0;
  (void)registered;
  return ServerNet::m_globalsMap[socket];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  DM_GLOBAL* const state = connection();
  static const std::int32_t kOutside[] = {-1, -2, 122, 200, 0x7FFFFFFF};
  const std::int32_t id = data[0] < 122 ? data[0] : kOutside[data[0] % 5];
  const std::size_t body = size - 2;
  const std::uint32_t count = body == 0 ? 0 : 1 + data[1] % body;
  std::vector<std::uint8_t> bytes(12 + body);
  codec::store_be32(bytes.data(), static_cast<std::uint32_t>(id));
  codec::store_be32(bytes.data() + 4, count);
  codec::store_be32(bytes.data() + 8, static_cast<std::uint32_t>(bytes.size()));
  std::copy(data + 2, data + size, bytes.begin() + 12);
  CMessage request(bytes.data(), bytes.size());
  if (!request.IsValid()) return 0;

  ServerNet::DoMakeResponse(state, request);
  require(request.GetID() == id || (request.GetID() == -2 && request.GetElements() == 0));
  require(request.GetLength() >= 12);
  require(codec::load_be32(request.GetBuffer() + 8) == request.GetLength());
  return 0;
}
