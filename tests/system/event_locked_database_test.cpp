// A database another program holds locked (as a sqlite3 shell does after
// BEGIN EXCLUSIVE): each command waits for it within one bound for all its
// statements and answers busy, and a locked site never takes the handlers
// the other sites need.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/event_service.h"
#include "support/service_process.h"

namespace {

using eventtest::errorBody;
using eventtest::HttpResponse;
using eventtest::kOk;

// Liveness bound of one answer: a command waits 5 s at most for its
// databases; a loaded machine gets the rest.
constexpr int kAnswerBoundMs = 30000;

// A second connection, as another program's, in the exclusive lock of its file.
class VLLockedDatabase {
 public:
  explicit VLLockedDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      locked_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
  }
  ~VLLockedDatabase() {
    if (locked_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  VLLockedDatabase(const VLLockedDatabase&) = delete;
  VLLockedDatabase& operator=(const VLLockedDatabase&) = delete;
  bool locked() const { return locked_; }

 private:
  sqlite3* db_ = nullptr;
  bool locked_ = false;
};

std::string request(const std::string& target, const std::string& host, const std::string& headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "\r\n";
}

class EventLockedDatabase : public eventtest::VLEventService {
 protected:
  void SetUp() override {
    VLEventService::SetUp();
    // Both databases exist, and the site has an event to look up.
    ASSERT_EQ(get("/ADDSERVEREVENT?Path=/a&Event=NOWEB&Action=/t").body, kOk);
    ASSERT_EQ(get("/GETVERSION", "other.example").body.size(), 138u);
  }
  // The answer to `text` within the liveness bound; false without one.
  bool answered(const std::string& text, HttpResponse& response) {
    testsupport::LoopbackClient client(port);
    return client.connected() && client.send(servicetest::keyedFor(box, text)) &&
           client.readResponse(response, false, kAnswerBoundMs);
  }
};

TEST_F(EventLockedDatabase, ACommandAnswersBusyWithinItsBound) {
  const std::string siteLost = errorBody(14, "Cannot write domain database site.example\\EventDatabase.db");
  const struct {
    const char* name;
    bool privilegedLocked;  // else site.example's database
    std::string text;
    std::string body;  // empty: the look-up's 500 without a body
  } cases[] = {
      {"AnEventOfTheLockedSite", false, request("/ADDSERVEREVENT?Path=/b&Event=NOWEB&Action=/t", "site.example"),
       siteLost},
      {"AWebDriveOfTheLockedSite", false, request("/ADDWEBDRIVE?Path=/w&Check=/c&Up=/u&Down=/d&Delete=/x", "site.example"),
       siteLost},
      {"TheLookUpOfTheLockedSite", false, request("/GETEVENT?Path=/a&Event=NOWEB", "site.example"), ""},
      {"AGrantWhileThePermissionsAreLocked", true,
       request("/ADDCROSSSITEUSER?Domain=site.example&CrossDomain=c.example&Permission=1", "varlume.internal",
               eventtest::kScriptLine),
       errorBody(14, "Cannot write varlume database varlume.internal\\EventDatabase.db")},
      {"ASitesOwnEventWhileThePermissionsAreLocked", true,
       request("/ADDSERVEREVENT?Path=/c&Event=NOWEB&Action=/t", "other.example"), kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VLLockedDatabase lock(c.privilegedLocked ? privilegedDatabase() : siteDatabase());
    ASSERT_TRUE(lock.locked());
    HttpResponse response;
    ASSERT_TRUE(answered(c.text, response));
    if (c.body.empty()) {
      EXPECT_EQ(response.head.compare(0, 36, eventtest::kNoEventHead), 0) << response.head;
    } else {
      EXPECT_EQ(response.body, c.body);
    }
  }
  // Unlocked again, the site's commands store and find as before.
  EXPECT_EQ(get("/ADDSERVEREVENT?Path=/b&Event=NOWEB&Action=/u").body, kOk);
  EXPECT_EQ(get("/GETEVENT?Path=/b&Event=NOWEB").body, "/u?");
}

TEST_F(EventLockedDatabase, OtherSitesAreServedWhileManyRequestsWaitForALockedOne) {
  const VLLockedDatabase lock(siteDatabase());
  ASSERT_TRUE(lock.locked());
  // More requests for the locked site than the service has handlers.
  constexpr int kWaiting = 60;
  std::atomic<int> sent{0};
  std::vector<std::string> bodies(kWaiting);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiting; ++i) {
    threads.emplace_back([&, i] {
      testsupport::LoopbackClient client(port);
      const bool ok =
          client.connected() &&
          client.send(servicetest::keyedFor(box, request("/ADDSERVEREVENT?Path=/w" + std::to_string(i) + "&Event=NOWEB&Action=/t", "site.example")));
      ++sent;
      HttpResponse response;
      if (ok && client.readResponse(response, false, kAnswerBoundMs)) bodies[static_cast<std::size_t>(i)] = response.body;
    });
  }
  while (sent.load() < kWaiting) std::this_thread::yield();

  HttpResponse other;
  EXPECT_TRUE(answered(request("/ADDSERVEREVENT?Path=/o&Event=NOWEB&Action=/t", "other.example"), other));
  EXPECT_EQ(other.body, kOk);
  EXPECT_TRUE(answered(request("/GETEVENT?Path=/o&Event=NOWEB", "other.example"), other));
  EXPECT_EQ(other.body, "/t?");

  for (std::thread& thread : threads) thread.join();
  const std::string busy = errorBody(14, "Cannot write domain database site.example\\EventDatabase.db");
  for (int i = 0; i < kWaiting; ++i) EXPECT_EQ(bodies[static_cast<std::size_t>(i)], busy) << i;
}

}  // namespace
