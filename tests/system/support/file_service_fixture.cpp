/*
 * Fixture helpers for the file service: its success and error envelope texts, a multipart body
 * builder, and a gtest fixture. The fixture picks a free port, starts the service in the sandbox,
 * and derives the folders a test inspects. request writes one raw HTTP request per new connection,
 * adding the service key line and a Content-Length when needed. upload and the header's get, xml
 * and privilegedXml wrappers all go through request.
 */
#include "support/file_service_fixture.h"

#include "support/proxy_process.h"

namespace filetest {

std::string successXml(const std::string& payload) {
  return "<Varlume><ErrorCode> 0 </ErrorCode><ErrorReason>Success</ErrorReason><VarlumeFile>" + payload +
         "</VarlumeFile></Varlume>";
}

// `code` is inserted as given, so its spacing must match the service's bytes exactly; successXml
// always writes " 0 ".
std::string errorXml(const std::string& code, const std::string& reason) {
  return "<Varlume><ErrorCode>" + code + "</ErrorCode><ErrorReason>" + reason +
         "</ErrorReason><VarlumeFile></VarlumeFile></Varlume>";
}

// Every part is named "file" and typed application/octet-stream. The closing "--boundary--" line
// follows the last part, so an empty list gives just that line.
std::string multipartBody(const std::string& boundary, const std::vector<Upload>& uploads) {
  std::string body;
  for (const Upload& upload : uploads) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            upload.fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + upload.bytes + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

void FileServiceTest::SetUp() {
  // The same port is passed to start as both the base and the service's port.
  port = proxytest::freeServicesBase({0});
  ASSERT_GT(port, 0);
  const sandbox::VLSandboxUser& user = box.user(0);
  documents_ = documentsFolder();
  // Only a folder other than the user's own is passed through the environment, and this is done
  // before start so the service sees it.
  if (documents_ != user.documents) service.overrideEnvironment("VARLUME_DOCUMENTS_DIR=" + documents_);
  data_ = documents_ + "/Varlume";
  // The temporary folder and config file stay under localAppData, whatever documentsFolder
  // returns.
  temp_ = user.localAppData + "/Varlume/Temp";
  config_ = user.localAppData + "/Varlume/varlume.config";
  ASSERT_TRUE(service.start(box, "varlumefile", port, port)) << service.output();
}

HttpResponse FileServiceTest::request(const std::string& method, const std::string& target,
                                      const std::string& host, const std::string& extraHead,
                                      const std::string& body, int timeoutMs) {
  testsupport::LoopbackClient client(port);
  std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + keyLine() + extraHead;
  // A Content-Length goes out whenever there is a body or the method is POST, so an empty POST
  // still sends 0.
  if (!body.empty() || method == "POST") bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  bytes += "\r\n" + body;
  HttpResponse response;
  EXPECT_TRUE(client.send(bytes));
  // Both expectations are non-fatal, so on failure the returned response may be empty or partial.
  EXPECT_TRUE(client.readResponse(response, method == "HEAD", timeoutMs)) << method << " " << target;
  return response;
}

HttpResponse FileServiceTest::upload(const std::string& target, const std::vector<Upload>& uploads,
                                     const std::string& host) {
  const std::string boundary = "----vlBoundary7MA4YWxkTrZu0gW";
  return request("POST", target, host, "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n",
                 multipartBody(boundary, uploads));
}

std::vector<std::string> FileServiceTest::leftTempFiles() const {
  std::vector<std::string> left;
  for (const std::string& name : sandbox::folderNames(temp_)) {
    // Requiring more than 7 characters excludes a name that is exactly ".vlfile".
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".vlfile") == 0) left.push_back(name);
  }
  return left;
}

void FileServiceTest::expectNoTempFilesLeft() const {
  std::vector<std::string> left;
  // Re-reads the folder until it is empty or 5 s pass. The failure message is built only when the
  // list is non-empty, so front() has an element.
  EXPECT_TRUE(sandbox::waitUntil(
      [&] {
        left = leftTempFiles();
        return left.empty();
      },
      5000))
      << left.size() << " left, first " << left.front();
}

}  // namespace filetest
