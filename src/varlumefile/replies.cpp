// The three XML reply writers and the version reply.
#include "serviceframework/reply_envelope.h"
#include "serviceframework/service_settings.h"
#include "varlumefile/file_server.h"
#include "varlumefile/file_settings.h"

namespace {
constexpr char kElement[] = "VarlumeFile";
}  // namespace

// Errors still go out as HTTP 200; the code, and the reason after passing through reasonBelowRoot
// with storageRoot, travel inside the XML error envelope.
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

void VLFileHandler::replySuccessStreamed(std::int64_t payloadLength, const PayloadWriter& writePayload) {
  const std::string start = successEnvelopeStart(kElement);
  const std::string end = successEnvelopeEnd(kElement);
  responseHeader(200, "Success", "text/xml");
  // The announced length is the envelope's start and end text plus the promised payload, so a
  // 20-byte start, a 22-byte end and a 1000-byte payload announce 1042.
  const std::int64_t length = static_cast<std::int64_t>(start.size() + end.size()) + payloadLength;
  std::string pending = responseHead + "Content-Length: " + std::to_string(length) + "\r\n\r\n" + start;
  std::int64_t written = 0;
  bool sending = true;
  const bool complete = writePayload([&](const std::string& piece) {
    written += static_cast<std::int64_t>(piece.size());
    // A writer that gives more than it promised has the piece refused.
    if (written > payloadLength) return false;
    pending += piece;
    // Pieces gather until kWindowBytes are pending and then go out in one send; a failed send
    // makes the callback answer false.
    if (pending.size() < kWindowBytes) return true;
    sending = sendAll(pending);
    pending.clear();
    return sending;
  });
  if (complete && written == payloadLength) {
    // The head, the start and any remainder go out with the end even when the payload never filled
    // a window; after a failed send nothing more is written.
    if (sending) sendAll(pending + end);
  } else {
    // The announced length cannot be met: the connection ends rather than
    // carry a reply of another length.
    dropConnection();
  }
  reset();
}

void VLFileHandler::replyVersion() { replySuccess(kFileServiceVersion); }
