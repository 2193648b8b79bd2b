// Whether a browser connection outlives the entry that served it. Every
// answer announces "Keep-Alive: timeout=100": a connection that went quiet
// with all its answers delivered whole is kept (handed to the server to wait
// for its next request without an entry) unless something says it must
// close. Pure functions of what the connection saw.
#pragma once

class VLRequestHead;

// What an entry knows when its browser connection ends.
struct VLConnectionEnd {
  bool quiet = false;           // it ended for silence with every answer delivered
  bool readerStalled = false;   // the browser took none of the bytes written for long
  bool inputEnded = false;      // the browser ended its sending side, or reading stopped
  bool closeAsked = false;      // a request of the connection asked for the close
  bool socketGivenUp = false;   // the delivery gave the socket up: an answer ended
                                // by the close, a cut answer, a failed send
  bool stopping = false;        // the proxy stops
  bool deliveryRunning = false; // the delivery thread has not left
  bool bytesUnread = false;     // bytes of the browser were read and not handled
};

// True when the connection is to be kept for the browser's next request.
bool keepsBrowserConnection(const VLConnectionEnd& end);

// Whether a request's head says the connection ends after its answer: a
// Connection or Proxy-Connection line naming the token "close", or an
// HTTP/1.0 request without "keep-alive" in such a line.
bool asksToClose(const VLRequestHead& head);
