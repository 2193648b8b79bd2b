/*
 * Builds the XML reply strings that services send back. `envelope` joins the opening tags, the
 * payload and the closing tags. Error and success replies differ only in the code and reason they
 * put there. The start/end pair lets a caller write a long payload between them itself, without
 * building the whole reply as one string.
 */
#include "serviceframework/reply_envelope.h"

#include "foundation/strings.h"
#include "platform/paths.h"

namespace {

constexpr char kSuccessCode[] = " 0 ";
constexpr char kSuccessReason[] = "Success";

std::string envelopeStart(const std::string& code, const std::string& reason, const std::string& element) {
  return "<Varlume><ErrorCode>" + code + "</ErrorCode><ErrorReason>" + reason + "</ErrorReason><" + element + ">";
}

std::string envelopeEnd(const std::string& element) { return "</" + element + "></Varlume>"; }

std::string envelope(const std::string& code, const std::string& reason, const std::string& element,
                     const std::string& payload) {
  std::string text = envelopeStart(code, reason, element);
  text.reserve(text.size() + payload.size() + element.size() + 14);
  text += payload;
  text += envelopeEnd(element);
  return text;
}

}  // namespace

std::string reasonBelowRoot(const std::string& reason, const std::string& root) {
  std::string folder = root;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty()) return reason;
  std::string text = reason;
  // The root is matched in both spellings, since reasons may name paths either way.
  for (const std::string& form : {platform::fromSystemPath(folder) + "\\", platform::toSystemPath(folder) + "/"}) {
    replaceAll(form, "", text);
  }
  return text;
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string errorEnvelope(int code, const std::string& reason, const std::string& element) {
  // Only the reason is escaped here; the code comes from intToString.
  return envelope(intToString(code), xmlEscape(reason), element, std::string());
}

std::string successEnvelope(const std::string& element, const std::string& payload) {
  return envelope(kSuccessCode, kSuccessReason, element, payload);
}

std::string successEnvelopeStart(const std::string& element) {
  return envelopeStart(kSuccessCode, kSuccessReason, element);
}

std::string successEnvelopeEnd(const std::string& element) { return envelopeEnd(element); }
