// The three XML reply writers and the version reply.
#include "platform/files.h"
#include "serviceframework/reply_envelope.h"
#include "serviceframework/service_settings.h"
#include "varlumefile/file_server.h"
#include "varlumefile/file_settings.h"

namespace {
constexpr char kElement[] = "VarlumeFile";
}  // namespace

void VLFileHandler::replyError(int code, const std::string& reason) {
  responseHeader(200, "Success", "text/xml");
  sendResponse(errorEnvelope(code, reasonBelowRoot(reason, storageRoot), kElement));
  reset();
}

void VLFileHandler::replySuccess() { replySuccess(std::string()); }

void VLFileHandler::replySuccess(const std::string& payload) {
  responseHeader(200, "Success", "text/xml");
  sendResponse(successEnvelope(kElement, payload));
  reset();
}

bool VLFileHandler::replySuccessThroughFile(const std::function<bool(platform::File&)>& writePayload) {
  const std::string name = makeTempFileName();
  platform::removeFile(name);  // a name of an earlier run of the program
  platform::File file;
  const bool written = file.open(name, platform::File::CreateNew) && file.write(successEnvelopeStart(kElement)) &&
                       writePayload(file) && file.write(successEnvelopeEnd(kElement));
  if (!written) return false;
  responseHeader(200, "Success", "text/xml");
  sendFileStream(file);
  reset();
  return true;
}

void VLFileHandler::replyVersion() { replySuccess(kFileServiceVersion); }
