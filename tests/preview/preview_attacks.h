#ifndef RECURVA_TESTS_PREVIEW_PREVIEW_ATTACKS_H
#define RECURVA_TESTS_PREVIEW_PREVIEW_ATTACKS_H

#include <string>

#include "preview_session.h"

// What a hostile or careless client on this machine can try against `recurva preview`, each
// measured from outside: the server's memory from /proc, the answers it gives, the time a
// legitimate client waits and the time the server takes to end on SIGTERM. The attack
// program prints the figures; the test checks them against loose bounds.
namespace preview_test {

// The server's resident memory (VmRSS), or -1 when /proc cannot tell.
long residentKiB(int pid);

// One connection sending header lines as fast as the server takes them, until it answers or
// closes, or `mostBytes` or `mostSeconds` are spent.
struct FloodResult {
  long sentBytes = 0;
  int status = 0;       // the answer's status code; 0 when none came
  bool closed = false;  // the server closed or reset the connection
  double seconds = 0.0;
  long growthKiB = 0;  // the largest resident size seen while it ran, over the one before
};
FloodResult floodHeaders(const PreviewSession& session, long mostBytes, double mostSeconds);

// `connections` connections that each send an unfinished head just under the limits (63
// header lines, 12 KiB) and wait: the server's memory while they are held, and how many were
// answered 408 (too slow) or 503 (too many connections) within 10 s.
struct HeldHeadsResult {
  int opened = 0;
  long growthKiB = 0;
  int timedOut = 0;  // answered 408
  int refused = 0;   // answered 503
};
HeldHeadsResult heldHeads(const PreviewSession& session, int connections);

// `connections` connections that each send a request one byte a second, while a legitimate
// client asks for /api/effect every 50 ms for `seconds`.
struct SlowClientsResult {
  int opened = 0;          // slow connections the server accepted
  int stillOpen = 0;       // of them, how many the server had not closed at the end
  int asked = 0;           // requests of the legitimate client
  int answered = 0;        // of them, answered 200
  double slowestMs = 0.0;  // the longest wait of the legitimate client (a failed one counts as
                           // its whole timeout)
};
SlowClientsResult slowClients(const PreviewSession& session, int connections, double seconds);

// Slow connections and a header flood going on, then SIGTERM: the seconds until it has ended
// and how it ended.
struct StopResult {
  double seconds = 0.0;
  int exitStatus = -1;
};
StopResult stopUnderAttack(PreviewSession& session, int slowConnections);

// A GET of `target` (from PreviewSession::target) sent on a connection of its own, left open:
// the descriptor, or -1. Closing it is the client going away.
int startRequest(const PreviewSession& session, const std::string& target);

// The status of the answer that comes on `fd` within `seconds`, read to the connection's end
// and whole (as long as its Content-Length says); 0 when the connection ended without a byte,
// -1 when the answer was cut off or the connection did not end.
int wholeAnswerOf(int fd, double seconds);

// Renders that end only when stopped: each stacks 41 levels of a 2048 x 1536 float picture 16 x 16
// times over (minutes of work), for a preview of the picture writeBigPicture() makes.
const Params& endlessRender();
// Writes the picture endlessRender() is made for into `path` (an .exr).
void writeBigPicture(const std::string& path);

}  // namespace preview_test

#endif
