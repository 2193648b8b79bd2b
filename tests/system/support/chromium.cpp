/*
 * Finds Chromium, builds its fixed headless argument list, and runs it once per request through
 * the private run. dumpDom, screenshot, openUntil and unavailableReason all go through run. Each
 * call to run clears output and errors_ and starts the browser in its own process group, with
 * standard output and standard error written to numbered files in this object's folder. It then
 * polls until the browser exits or the caller's predicate holds, stops the group, and reads both
 * files back.
 */
#include "support/chromium.h"

#include <unistd.h>

#include <chrono>

namespace browsertest {

namespace {

// Checked in order; the first executable path wins.
const char* const kCandidates[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser"};


// Picks one line of standard error that explains a failed start. FATAL is searched for before
// ERROR, so a FATAL line wins even when an ERROR line comes earlier. With neither mark present,
// the text's first line is returned, which is empty for empty text.
std::string firstLine(const std::string& text) {
  // Chromium's own log lines start with "[pid:tid:...]"; the first one that
  // says ERROR or FATAL is the likely reason.
  for (const char* mark : {"FATAL", "ERROR"}) {
    std::size_t at = text.find(mark);
    if (at == std::string::npos) continue;
    // The newline before the mark ends the previous line; with none, the mark sits on the first
    // line and start is 0.
    std::size_t start = text.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    // On a last line with no newline, find gives npos and the subtraction wraps to a huge count,
    // which substr clamps to the rest of the text.
    return text.substr(start, text.find('\n', at) - start);
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::string chromiumPath() {
  for (const char* path : kCandidates) {
    if (::access(path, X_OK) == 0) return path;
  }
  // The empty string is the "not installed" signal tested by unavailableReason and run.
  return std::string();
}

// `features` is appended directly after MediaRouter, so it must begin with a comma: ",Foo" yields
// "...,MediaRouter,Foo".
std::vector<std::string> chromiumArguments(const std::string& folder, int proxyPort, const std::string& features,
                                           bool loopbackThroughProxy) {
  std::vector<std::string> arguments = {
      "--headless",
      "--no-sandbox",  // the tests may run as root
      "--disable-gpu",
      "--disable-dev-shm-usage",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable,MediaRouter" + features,
      "--user-data-dir=" + folder + "/profile",
      "--proxy-server=127.0.0.1:" + std::to_string(proxyPort),
      // Every page goes through the proxy; any name Chromium would still
      // look up itself finds nothing, without asking a name server.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  };
  // "<-loopback>" removes Chromium's implicit bypass for loopback hosts, so those requests reach
  // the proxy too.
  if (loopbackThroughProxy) arguments.push_back("--proxy-bypass-list=<-loopback>");
  return arguments;
}

VLChromium::VLChromium(sandbox::VLSandbox& box, int proxyPort, bool loopbackThroughProxy)
    : box_(box), proxyPort_(proxyPort), loopbackThroughProxy_(loopbackThroughProxy),
      folder_(box.makeFolder("chromium")) {}

std::string VLChromium::unavailableReason() {
  if (chromiumPath().empty()) {
    return "Chromium is not installed (scripts/setup.sh installs Debian's chromium package)";
  }
  std::string dom;
  // Success needs the dumped DOM to contain the paragraph, not just a zero exit status.
  if (run({"--dump-dom", "data:text/html,<p>ready</p>"}, dom, 60000) &&
      dom.find("<p>ready</p>") != std::string::npos) {
    return std::string();
  }
  // errors_ holds what the trial run wrote to standard error; it is empty if the browser never
  // started.
  return "Chromium cannot start here: " + firstLine(errors_);
}

bool VLChromium::dumpDom(const std::string& url, std::string& dom, int timeoutMs) {
  return run({"--virtual-time-budget=20000", "--dump-dom", url}, dom, timeoutMs);
}

bool VLChromium::screenshot(const std::string& url, const std::string& pngPath, int timeoutMs) {
  std::string ignored;
  // Success needs both a clean exit and the PNG present at pngPath.
  return run({"--window-size=800,600", "--screenshot=" + pngPath, url}, ignored, timeoutMs) &&
         sandbox::isFile(pngPath);
}

bool VLChromium::openUntil(const std::string& url, const std::function<bool()>& finished,
                           int timeoutMs) {
  std::string ignored;
  // Only `finished` decides the result here, not the exit status.
  return run({url}, ignored, timeoutMs, finished);
}

bool VLChromium::run(std::vector<std::string> arguments, std::string& output, int timeoutMs,
                     const std::function<bool()>& finished) {
  output.clear();
  errors_.clear();
  const std::string program = chromiumPath();
  if (program.empty()) return false;
  // Pre-incrementing runs_ gives each run its own output and error files, so an earlier run's
  // files are never read as this one's.
  const std::string outFile = folder_ + "/out-" + std::to_string(++runs_) + ".txt";
  const std::string errFile = folder_ + "/err-" + std::to_string(runs_) + ".txt";
  std::vector<std::string> all = chromiumArguments(folder_, proxyPort_, "", loopbackThroughProxy_);
  all.insert(all.end(), arguments.begin(), arguments.end());
  sandbox::VLChildProgram browser;
  // A group of its own, so every helper process it starts ends with it.
  if (!browser.startInGroup(program, all, folder_, box_.environment(0), outFile, errFile)) return false;

  int status = -1;
  bool ended = false;
  bool held = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Each pass waits up to 20 ms for exit before asking `finished`. The predicate is therefore
  // polled roughly every 20 ms, and the deadline can be overrun by one wait plus one predicate
  // call.
  while (!ended && !held && std::chrono::steady_clock::now() < deadline) {
    // Exit is checked first, so a browser that exits on the same pass counts as ended, not held.
    if (browser.waitForExit(20, &status)) {
      ended = true;
    } else if (finished && finished()) {
      held = true;
    }
  }
  // Stop runs on every path, including after a natural exit, and the output files are read only
  // afterwards.
  browser.stop();
  output = sandbox::readFile(outFile).value_or("");
  errors_ = sandbox::readFile(errFile).value_or("");
  // With a predicate, only held counts: a browser that exited by itself or timed out gives false
  // whatever its status.
  if (finished) return held;
  return ended && status == 0;
}

}  // namespace browsertest
