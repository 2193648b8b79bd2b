/*
 * Checks the upstream proxy settings at start-up and writes each reason for refusal to the
 * start-up log. checkProxySettings reads proxyHost, proxyPort and listeningPort. It refuses a host
 * without a positive port, and a port without a host. Only when the proxy port equals the
 * listening port does it ask the resolver whether the proxy is this machine: first directly, then
 * by comparing the official name of this machine's name with that of the proxy host.
 * systemResolver binds the three look-ups to the platform.
 */
#include "varlume/proxy_check.h"

#include "platform/sockets.h"
#include "varlume/local_target.h"
#include "varlume/settings.h"
#include "varlume/startup_log.h"

namespace {

// The entry for a failed look-up of this machine's own name; empty for codes
// without a text.
std::string ownNameFailure(int error) {
  // Each recognised resolver code gets a text that ends in the abort notice.
  switch (error) {
    case platform::kErrHostNotFound:
      return "This (v)machine is unknown as a host. Cannot continue. Varlume aborting.";
    case platform::kErrTryAgain:
      return "A temporary error occurred on an authoritative name server while trying to identify "
             "the name of this (v)machine. Cannot continue. Try again later. Varlume aborting.";
    case platform::kErrNoRecovery:
      return "A non-recoverable name server error occurred while trying to identify the name of "
             "this (v)machine. Cannot continue. Varlume aborting.";
    case platform::kErrNoData:
      return "The name of this (v)machine is valid but it does not have an IP address. Cannot "
             "continue. Varlume aborting.";
    default:
      // For an unrecognised code the caller writes nothing, yet it still fails.
      return std::string();
  }
}

// The description in the entry for a failed look-up of the proxy host.
std::string proxyNameFailure(int error, const std::string& host) {
  // Each text ends in a newline because the caller appends the abort notice after it. An
  // unrecognised code gives an empty description, so only that frame is written.
  switch (error) {
    case platform::kErrHostNotFound:
      return host + " is unknown as a host. Cannot continue.\n";
    case platform::kErrNoData:
      return host + "is a valid proxy name but it does not have an IP address. Cannot continue.\n";
    case platform::kErrNoRecovery:
      return "A non-recoverable name server error occurred while trying to identify the host name "
             "of " + host + ". Cannot continue.\n";
    case platform::kErrTryAgain:
      return "A temporary error occurred on an authoritative name server while trying to identify "
             "the host name of " + host + ". Cannot continue. Try again later.\n";
    default:
      return std::string();
  }
}

}  // namespace

VLResolver systemResolver() {
  VLResolver resolver;
  resolver.localHostName = [](std::string& name) { return platform::localHostName(name); };
  resolver.officialHostName = [](const std::string& host, std::string& officialName) {
    return platform::officialHostName(host, officialName);
  };
  resolver.namesThisMachine = [](const std::string& host) { return namesThisMachine(host); };
  return resolver;
}

bool checkProxySettings(const std::string& usage, const VLResolver& resolver) {
  // Port 0 is no port: every request would fail to connect.
  if (!proxyHost.empty() && proxyPort <= 0) {
    writeStartupFailure(usage);
    writeStartupFailure("Proxy specified but no port on proxy specified. Varlume aborting.");
    return false;
  }
  if (proxyHost.empty() && proxyPort > 0) {
    writeStartupFailure(usage);
    writeStartupFailure("Proxy not specified but proxy port specified. Varlume aborting.");
    return false;
  }
  // Without a proxy, or with a different port, the proxy cannot be this program, so nothing more
  // is checked.
  if (proxyHost.empty() || proxyPort != listeningPort) return true;

  // The same port: the upstream proxy must not be this very program.
  const std::string sameMachine =
      "A proxy hosted on the same (v)machine as varlume cannot listen on the same port as "
      "varlume. Cannot continue.";
  // The hook is optional: when it is empty, only the comparison of official names below decides.
  if (resolver.namesThisMachine && resolver.namesThisMachine(proxyHost)) {
    writeStartupFailure(sameMachine);
    return false;
  }
  std::string machineName;
  // A failure to learn this machine's name aborts rather than assuming the proxy is elsewhere.
  if (!resolver.localHostName(machineName)) {
    writeStartupFailure("Failed to find the host name of this (v)machine. Varlume aborting.");
    return false;
  }
  std::string machineOfficialName;
  // This machine's official name is looked up before the proxy's, and an error in it aborts before
  // the proxy is asked.
  int error = resolver.officialHostName(machineName, machineOfficialName);
  if (error != 0) {
    std::string entry = ownNameFailure(error);
    if (!entry.empty()) writeStartupFailure(entry);
    return false;
  }
  std::string proxyOfficialName;
  error = resolver.officialHostName(proxyHost, proxyOfficialName);
  if (error != 0) {
    // The description is framed by a leading newline and blank and a trailing abort notice.
    writeStartupFailure("\n " + proxyNameFailure(error, proxyHost) + "Varlume aborting.");
    return false;
  }
  // The same official name at the same port would be this very program.
  if (machineOfficialName == proxyOfficialName) {
    writeStartupFailure(sameMachine);
    return false;
  }
  return true;
}
