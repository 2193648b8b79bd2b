// The upstream-proxy checks: which settings pass, and the exact log entries of
// each failure, with the resolver's answers given by the test.
#include <gtest/gtest.h>

#include <string>

#include "platform/sockets.h"
#include "startup_scratch.h"
#include "varlume/proxy_check.h"
#include "varlume/settings.h"

namespace {

// Failures of the port rules log this usage text first; look-up failures log without it.
const std::string kUsage = "\nusage text\n";

// The defaults give a machine whose name resolves and a proxy host that resolves without error to
// another machine.
struct ResolverAnswers {
  bool nameKnown = true;       // this machine's name can be read
  int machineError = 0;        // look-up of this machine's name
  int proxyError = 0;          // look-up of the proxy host
  std::string proxyOfficial = "other";
  bool proxyLeadsHere = false;  // the proxy host is an address or name of this machine
};

struct Case {
  const char* what;
  std::string host;
  int port;
  int listening;
  ResolverAnswers answers;
  bool passes;
  std::string log;
};

// Each callback counts itself in `lookups`, so a case can prove that no resolver was asked; both
// references must outlive the resolver.
VLResolver resolverFor(const ResolverAnswers& answers, int& lookups) {
  VLResolver resolver;
  resolver.localHostName = [&answers, &lookups](std::string& name) {
    ++lookups;
    name = "machine";
    return answers.nameKnown;
  };
  resolver.officialHostName = [&answers, &lookups](const std::string& host, std::string& official) {
    ++lookups;
    // Only the name localHostName gives is treated as this machine; any other host gets the
    // proxy's answers.
    if (host == "machine") {
      official = "machine.official";
      return answers.machineError;
    }
    official = answers.proxyOfficial;
    return answers.proxyError;
  };
  resolver.namesThisMachine = [&answers, &lookups](const std::string&) {
    ++lookups;
    return answers.proxyLeadsHere;
  };
  return resolver;
}

// Each helper changes one answer from the defaults.
ResolverAnswers machineFails(int error) {
  ResolverAnswers answers;
  answers.machineError = error;
  return answers;
}

ResolverAnswers proxyFails(int error) {
  ResolverAnswers answers;
  answers.proxyError = error;
  return answers;
}

ResolverAnswers proxyLeadsHere() {
  ResolverAnswers answers;
  answers.proxyLeadsHere = true;
  return answers;
}

ResolverAnswers proxyIs(const std::string& official) {
  ResolverAnswers answers;
  answers.proxyOfficial = official;
  return answers;
}

TEST(ProxyCheck, SettingsAndTheirLogEntries) {
  ResolverAnswers noName;
  noName.nameKnown = false;
  // At the listening port, the proxy fails if namesThisMachine says so or if its official name
  // equals this machine's, machine.official; each look-up error has its own entry, and kErrOther
  // for this machine logs nothing.
  const Case cases[] = {
      {"no upstream proxy", "", 0, 8080, {}, true, ""},
      {"empty host, negative port", "", -1, 8080, {}, true, ""},
      {"host without a port", "up", -1, 8080, {}, false,
       kUsage + "\nProxy specified but no port on proxy specified. Varlume aborting.\n"},
      {"port without a host", "", 3128, 8080, {}, false,
       kUsage + "\nProxy not specified but proxy port specified. Varlume aborting.\n"},
      {"host with port 0", "127.0.0.1", 0, 8080, {}, false,
       kUsage + "\nProxy specified but no port on proxy specified. Varlume aborting.\n"},
      {"host with a negative port", "up", -7, 8080, {}, false,
       kUsage + "\nProxy specified but no port on proxy specified. Varlume aborting.\n"},
      {"same port, an address of this machine", "127.0.0.1", 8080, 8080, proxyLeadsHere(), false,
       "A proxy hosted on the same (v)machine as varlume cannot listen on the same port as "
       "varlume. Cannot continue.\n"},
      {"another port of this machine", "127.0.0.1", 3128, 8080, proxyLeadsHere(), true, ""},
      {"another port needs no look-up", "up", 3128, 8080, machineFails(platform::kErrOther), true,
       ""},
      {"same port, another machine", "up", 8080, 8080, proxyIs("other"), true, ""},
      {"same port, this machine", "up", 8080, 8080, proxyIs("machine.official"), false,
       "A proxy hosted on the same (v)machine as varlume cannot listen on the same port as "
       "varlume. Cannot continue.\n"},
      {"machine name unknown", "up", 8080, 8080, noName, false,
       "Failed to find the host name of this (v)machine. Varlume aborting.\n"},
      {"machine not found", "up", 8080, 8080, machineFails(platform::kErrHostNotFound), false,
       "This (v)machine is unknown as a host. Cannot continue. Varlume aborting.\n"},
      {"machine try again", "up", 8080, 8080, machineFails(platform::kErrTryAgain), false,
       "A temporary error occurred on an authoritative name server while trying to identify the "
       "name of this (v)machine. Cannot continue. Try again later. Varlume aborting.\n"},
      {"machine no recovery", "up", 8080, 8080, machineFails(platform::kErrNoRecovery), false,
       "A non-recoverable name server error occurred while trying to identify the name of this "
       "(v)machine. Cannot continue. Varlume aborting.\n"},
      {"machine no data", "up", 8080, 8080, machineFails(platform::kErrNoData), false,
       "The name of this (v)machine is valid but it does not have an IP address. Cannot "
       "continue. Varlume aborting.\n"},
      {"machine other error", "up", 8080, 8080, machineFails(platform::kErrOther), false, ""},
      {"proxy not found", "up", 8080, 8080, proxyFails(platform::kErrHostNotFound), false,
       "\n up is unknown as a host. Cannot continue.\nVarlume aborting.\n"},
      {"proxy no data", "up", 8080, 8080, proxyFails(platform::kErrNoData), false,
       "\n upis a valid proxy name but it does not have an IP address. Cannot continue.\n"
       "Varlume aborting.\n"},
      {"proxy no recovery", "up", 8080, 8080, proxyFails(platform::kErrNoRecovery), false,
       "\n A non-recoverable name server error occurred while trying to identify the host name of "
       "up. Cannot continue.\nVarlume aborting.\n"},
      {"proxy try again", "up", 8080, 8080, proxyFails(platform::kErrTryAgain), false,
       "\n A temporary error occurred on an authoritative name server while trying to identify "
       "the host name of up. Cannot continue. Try again later.\nVarlume aborting.\n"},
      {"proxy other error", "up", 8080, 8080, proxyFails(platform::kErrOther), false,
       "\n Varlume aborting.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh scratch per case, so each log holds only that case's entries.
    VLStartupScratch scratch;
    // The check reads these shared settings, so every case sets all three.
    proxyHost = c.host;
    proxyPort = c.port;
    listeningPort = c.listening;
    int lookups = 0;
    scratch.openLog();
    EXPECT_EQ(checkProxySettings(kUsage, resolverFor(c.answers, lookups)), c.passes);
    EXPECT_EQ(scratch.logText(), c.log);
    // Without a host, or at a port other than the listening one, the verdict needs no look-up;
    // "another port needs no look-up" passes although this machine's look-up would fail.
    if (c.host.empty() || c.port != c.listening) {
      EXPECT_EQ(lookups, 0);
    }
  }
}

}  // namespace
