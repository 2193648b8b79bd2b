// The save of a mirror request's answer at delivery time: its body is
// stored as a file under the data root instead of being sent, and the
// browser receives a short success or failure page instead. It runs on the
// responder's thread outside the responder's locks, streams the part
// files through a 64 KiB buffer, and writes a temporary file beside the
// target that is renamed over it only when whole, so nobody ever sees a
// half-written file and a failure leaves the old one behind.
#pragma once
#include <string>

#include "varlume/request_record.h"

class VLResponder;

// Saves the body of a 200 response as the record's mirror file. Writes the
// path of the page the browser is to receive into `out` (200 "Success" or
// the 500 page with the reason) and deletes the record's part files; true
// when the mirror file was written. Nothing is written through a link below
// the data root (platform::isLinkFreeBelow).
bool mirrorResponse(VLResponder& responder, const VLRequestRecord& record, std::string& out);
