// Two users of one machine and its shared all-users folder as set-up makes
// it: a folder of root's that others cannot change, holding a varlume.config
// and its lock that every user may write. Each user's first start takes the
// next port set and advances the file for the user after, with no set-up of
// its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/other_user.h"
#include "support/sandbox.h"

namespace {

const std::string kProgram = VARLUME_PROGRAM_DIR "/varlume";
constexpr int kRunLimitMs = 20000;

const std::string kFirstSet =
    "varlume=8080&proxyport=0&proxyhost=&varlumeservices=45000&varlumeinternal=50000&range=500\r\n";
const std::string kSecondSet =
    "varlume=8081&proxyport=0&proxyhost=&varlumeservices=45020&varlumeinternal=50500&range=500\r\n";
const std::string kThirdSet =
    "varlume=8082&proxyport=0&proxyhost=&varlumeservices=45040&varlumeinternal=51000&range=500\r\n";

// Gives `path` and everything below it to `uid`.
void giveTo(const std::string& path, uid_t uid) {
  ASSERT_EQ(::chown(path.c_str(), uid, uid), 0) << path;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

TEST(SharedPortSets, EachUsersFirstStartTakesTheNextSetFromTheMachineFolder) {
  if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << "a second user id needs root";
  sandbox::VLSandbox box;
  ASSERT_EQ(::chmod(box.root().c_str(), 0755), 0);
  const std::string work = box.makeFolder("work");
  // The machine folder as scripts/setup.sh makes it.
  const std::string machine = box.commonAppData() + "/Varlume/";
  const std::string shared = machine + "varlume.config";
  ASSERT_TRUE(sandbox::writeFile(shared, kFirstSet));
  ASSERT_TRUE(sandbox::writeFile(machine + "varlume.config.lock", ""));
  for (const std::string& folder : {box.commonAppData(), machine}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  for (const std::string& file : {shared, machine + "varlume.config.lock"}) ASSERT_EQ(::chmod(file.c_str(), 0666), 0);

  const uid_t users[] = {0, testsupport::kOtherUser};
  const std::string* expected[] = {&kFirstSet, &kSecondSet};
  for (int index = 0; index < 2; ++index) {
    SCOPED_TRACE("user " + std::to_string(users[index]));
    box.user(index);
    giveTo(box.root() + "/user" + std::to_string(index), users[index]);
    // -h ends the start right after the configuration was loaded.
    const std::string output = box.root() + "/output" + std::to_string(index) + ".txt";
    EXPECT_EQ(testsupport::runAsUser(users[index], kProgram, {"-h"}, work, box.environment(index), output,
                                     kRunLimitMs),
              1)
        << sandbox::readFile(output).value_or("");
    const std::string log = sandbox::readFile(box.user(index).documents + "/VarlumeStartupLog.txt").value_or("");
    EXPECT_EQ(log.find("aborting"), std::string::npos) << log;
    EXPECT_EQ(sandbox::readFile(box.user(index).localAppData + "/Varlume/varlume.config"), *expected[index]);
  }
  EXPECT_EQ(sandbox::readFile(shared), kThirdSet);
  struct stat info;
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
}

}  // namespace
