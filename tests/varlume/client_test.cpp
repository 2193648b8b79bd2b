// VLClient: connecting (service keywords, the upstream proxy, the proxy
// itself as upstream), sending, the record queue and the reuse tests.
#include "varlume/client.h"

#include <gtest/gtest.h>

#include "foundation/object.h"
#include "relay_support.h"
#include "varlume/settings.h"

namespace {

class Settings {
 public:
  Settings() {
    proxyHost.clear();
    proxyPort = -1;
    listeningPort = 8080;
    servicesPort = 0;
  }
  ~Settings() {
    proxyHost.clear();
    proxyPort = -1;
  }
};

// A client connected to a test server whose relay announces on a test
// notice listener: `server` is the server's side of the connection, `notice`
// the delivery's side of the relay's notice connection (once started).
struct RelayedClient {
  Settings settings;
  VLRelayScratch scratch;
  VLTestListener origin;
  VLTestListener notices;
  VLClient client{"127.0.0.1", origin.port()};
  platform::Socket server = platform::kInvalidSocket;
  platform::Socket notice = platform::kInvalidSocket;

  RelayedClient() {
    client.setNotificationPort(notices.port());
    if (client.connectForRequest() == 1) server = origin.accept();
  }
  ~RelayedClient() {
    platform::closeSocket(server);
    platform::closeSocket(notice);
  }
  bool startRelay() {
    if (!client.startRelay()) return false;
    if (notice == platform::kInvalidSocket) notice = notices.accept();
    return notice != platform::kInvalidSocket;
  }
};

// A service base port whose EVENT (+3) and PLUGIN (+5) ports are listening.
TEST(Client, ServiceKeywordsGoToTheServicePortsOnLoopback) {
  Settings settings;
  VLTestListener event;
  servicesPort = event.port() - 3;
  VLClient client;
  EXPECT_EQ(client.connectTo("eVeNt", 80), 1);
  EXPECT_EQ(client.port(), event.port());
  platform::Socket accepted = event.accept();
  EXPECT_NE(accepted, platform::kInvalidSocket);
  platform::closeSocket(accepted);
  EXPECT_EQ(client.connectTo("", 80), 0);
  EXPECT_EQ(client.connectTo("a.example", -1), 0);
}

TEST(Client, UpstreamProxyAndTheProxyItself) {
  Settings settings;
  VLTestListener upstream;
  VLTestListener target;
  proxyHost = "127.0.0.1";
  proxyPort = upstream.port();
  VLClient viaProxy("a.example", 8081);
  viaProxy.setMayReachThisMachine(false);
  EXPECT_EQ(viaProxy.connectForRequest(), 1);
  platform::Socket accepted = upstream.accept();
  EXPECT_NE(accepted, platform::kInvalidSocket);
  platform::closeSocket(accepted);
  // Connected through the proxy, the client names the proxy as its host and
  // port, yet it serves the target it was connected for, and connecting
  // again goes through the proxy for that target, never to the proxy's name.
  EXPECT_EQ(viaProxy.host(), "127.0.0.1");
  EXPECT_EQ(viaProxy.port(), upstream.port());
  EXPECT_TRUE(viaProxy.matchesTarget("A.example", 8081));
  EXPECT_FALSE(viaProxy.matchesTarget("127.0.0.1", upstream.port()));
  EXPECT_FALSE(viaProxy.matchesTarget("a.example", 80));
  EXPECT_EQ(viaProxy.connectForRequest(), 1);
  EXPECT_EQ(viaProxy.localRefusal(), VLLocalRefusal::None);
  accepted = upstream.accept();
  EXPECT_NE(accepted, platform::kInvalidSocket);
  platform::closeSocket(accepted);
  // Given another target, it serves that one.
  viaProxy.assignTarget(VLClient("b.example", 80));
  EXPECT_TRUE(viaProxy.matchesTarget("b.example", 80));
  EXPECT_FALSE(viaProxy.matchesTarget("a.example", 8081));
  // An upstream proxy that is this proxy (localhost or 127.x at the
  // listening port) is skipped: the request goes straight to its target.
  for (const char* self : {"localhost", "127.0.0.1"}) {
    proxyHost = self;
    proxyPort = listeningPort;
    VLClient direct("127.0.0.1", target.port());
    EXPECT_EQ(direct.connectForRequest(), 1) << self;
    EXPECT_NE(target.accept(), platform::kInvalidSocket) << self;
  }
}

// A web target on this machine: the proxy's own ports never, another port
// only when the request may reach this machine; decided by the address
// connected to, and by the name when the upstream proxy connects.
TEST(Client, AWebTargetOnThisMachineIsHeldToTheLocalRule) {
  Settings settings;
  VLTestListener own;
  VLTestListener other;
  servicesPort = own.port();
  for (const bool upstream : {false, true}) {
    VLTestListener proxy;
    proxyHost = upstream ? "127.0.0.1" : "";
    proxyPort = upstream ? proxy.port() : -1;
    const char* how = upstream ? "through the upstream proxy" : "direct";
    VLClient service("localhost", own.port());
    service.setMayReachThisMachine(true);
    EXPECT_EQ(service.connectForRequest(), 0) << how;
    EXPECT_EQ(service.localRefusal(), VLLocalRefusal::OwnPort) << how;
    VLClient undeclared("localhost", other.port());
    undeclared.setMayReachThisMachine(false);
    EXPECT_EQ(undeclared.connectForRequest(), 0) << how;
    EXPECT_EQ(undeclared.localRefusal(), VLLocalRefusal::Undeclared) << how;
    VLClient declared("localhost", other.port());
    declared.setMayReachThisMachine(true);
    EXPECT_EQ(declared.connectForRequest(), 1) << how;
    EXPECT_EQ(declared.localRefusal(), VLLocalRefusal::None) << how;
    EXPECT_TRUE(declared.targetOnThisMachine()) << how;
    platform::Socket accepted = (upstream ? proxy : other).accept();
    EXPECT_NE(accepted, platform::kInvalidSocket) << how;
    platform::closeSocket(accepted);
  }
}

TEST(Client, MatchesTargetIgnoresCaseAndBlanks) {
  VLClient client(" Site.Example\t", 8081);
  EXPECT_TRUE(client.matchesTarget("site.example", 8081));
  EXPECT_TRUE(client.matchesTarget("SITE.EXAMPLE ", 0));
  EXPECT_FALSE(client.matchesTarget("site.example", 80));
  EXPECT_FALSE(client.matchesTarget("other.example", 8081));
}

TEST(Client, QueueGrowsByAHundredAndMethodsQueueInOrder) {
  VLClient client;
  for (int id = 1; id <= 100; ++id) client.queueRequest(id, id == 2 ? "HEAD" : "GET");
  EXPECT_EQ(client.recordCapacity(), 100);
  client.queueRequest(101, "POST");
  EXPECT_EQ(client.recordCapacity(), 200);
  EXPECT_EQ(client.recordAt(100).getId(), 101);
  EXPECT_EQ(client.pendingMethods().substr(0, 12), "GET HEAD GET");
  EXPECT_FALSE(client.isQueueIdle(false));
  EXPECT_FALSE(client.prepareForReuse());  // its current record is pending
}

// The twenty clients of every browser connection cost no records until one
// carries a request, and a client given a new target keeps none of its old.
TEST(Client, RecordsAreMadeByTheFirstRequestQueued) {
  VLClient client;
  EXPECT_EQ(client.recordCapacity(), 0);
  EXPECT_TRUE(client.isQueueIdle(false));
  client.queueRequest(7, "GET");
  EXPECT_EQ(client.recordCapacity(), 100);
  EXPECT_EQ(client.recordAt(0).getId(), 7);
  client.assignTarget(VLClient("b.example", 80));
  EXPECT_EQ(client.recordCapacity(), 0);
  EXPECT_TRUE(client.isQueueIdle(false));
  EXPECT_EQ(client.pendingMethods(), "");
  client.queueRequest(8, "HEAD");
  EXPECT_EQ(client.recordAt(0).getId(), 8);
  EXPECT_EQ(client.pendingMethods(), "HEAD");
}

TEST(Client, ClaimsAndKeepAlive) {
  VLClient client;
  EXPECT_TRUE(client.claimIfQuiet());  // a new client is claimed at once
  EXPECT_FALSE(client.claimIfQuiet());
  EXPECT_TRUE(client.keepAliveOver());  // no keep-alive information
  client.setKeepAlive(100);
  EXPECT_FALSE(client.keepAliveOver());
  client.setKeepAlive(0);
  EXPECT_TRUE(client.keepAliveOver());
  EXPECT_TRUE(client.prepareForReuse());
}

TEST(Client, AFailedSendNeverContinuesOnANewConnection) {
  Settings settings;
  VLTestListener server;
  VLClient client("127.0.0.1", server.port());
  ASSERT_EQ(client.connectForRequest(), 1);
  platform::Socket accepted = server.accept();
  platform::setLinger(accepted, true, 0);
  platform::closeSocket(accepted);  // the server resets the connection
  std::string big(8 * 1024 * 1024, 'b');
  int first = client.sendRequest(big.data(), static_cast<int>(big.size()));
  int second = client.sendRequest(big.data(), 100);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, -1);
  // Nothing of the request tried a new connection to the server.
  platform::PollEntry e{server.socket(), platform::kPollReadable, 0};
  EXPECT_EQ(platform::pollSockets(&e, 1, 200), 0);
  // A new request connects afresh.
  ASSERT_EQ(client.connectForRequest(), 1);
  EXPECT_EQ(client.sendRequest("GET / HTTP/1.1\r\n\r\n", 18), 18);
}

TEST(Client, NoReuseWhileTheRelayRuns) {
  RelayedClient relayed;
  VLClient& client = relayed.client;
  ASSERT_NE(relayed.server, platform::kInvalidSocket);
  client.queueRequest(1, "GET");
  client.queueRequest(2, "GET");
  ASSERT_TRUE(relayed.startRelay());
  sendText(relayed.server, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
  EXPECT_EQ(receiveUpTo(relayed.notice, 12), "00000001 1 0");
  // Request 2 is still due: the relay runs, and the client is not reused.
  ASSERT_TRUE(client.relayRunning());
  EXPECT_FALSE(client.prepareForReuse());
  // A third request joins the running relay instead of starting another.
  client.queueRequest(3, "GET");
  EXPECT_TRUE(client.startRelay());
  sendText(relayed.server, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\ny"
                           "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz");
  EXPECT_EQ(receiveUpTo(relayed.notice, 24), "00000002 1 000000003 1 0");
  for (int i = 0; i < 500 && client.relayRunning(); ++i) VLObject::sleepFor(0, 10000);
  EXPECT_FALSE(client.relayRunning());
  EXPECT_TRUE(client.prepareForReuse());
}

// A relay that waits for its connection's next request leaves once the
// connection is closed for another target; its leaving is what the wait
// for it sees (the client is then free at once).
TEST(Client, ALingeringRelayLeavesWhenItsConnectionIsClosed) {
  RelayedClient relayed;
  VLClient& client = relayed.client;
  ASSERT_NE(relayed.server, platform::kInvalidSocket);
  client.queueRequest(1, "GET");
  ASSERT_TRUE(relayed.startRelay());
  sendText(relayed.server, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
  EXPECT_EQ(receiveUpTo(relayed.notice, 12), "00000001 1 0");
  // Answered, and waiting for the next request on the kept connection.
  EXPECT_FALSE(client.awaitRelayLeft(0));
  EXPECT_TRUE(client.relayRunning());
  client.closeSockets();
  EXPECT_TRUE(client.awaitRelayLeft(10000));
  EXPECT_FALSE(client.relayRunning());
  EXPECT_TRUE(client.awaitRelayLeft(0));
}

}  // namespace
