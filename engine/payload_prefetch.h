// Decoding the payload while the welcome page shows, so that the install's
// step 2 only writes and checks: the user spends seconds on that page, and
// the decoder would otherwise run between the writes on the install's
// critical path.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "engine/payload.h"

namespace trevalo {

// Starts decoding the payload files on a thread of its own, in the order
// they are installed, each checked against its recorded digest as
// readPayload checks it. Once per process; a later call does nothing. A
// thread that cannot be started leaves the install to decode as it goes.
[[nodiscard]] MaybeError startPayloadPrefetch();

// A payload file handed to the install: its bytes, valid while this lives.
// They are the prefetch's decoded stream, which stays until the last file
// taken from it is let go, or bytes of the file's own.
struct PayloadFile {
  std::string own;
  const char* shared = nullptr;  // into the prefetch's stream, or null
  std::size_t sharedSize = 0;

  std::string_view bytes() const { return shared ? std::string_view(shared, sharedSize) : std::string_view(own); }

  PayloadFile() = default;
  PayloadFile(const PayloadFile&) = delete;
  PayloadFile& operator=(const PayloadFile&) = delete;
  ~PayloadFile();
};

// The payload file `name` for an install: what the prefetch decoded
// (waiting for it while the payload is being decoded), or, when it holds
// none (never started, or taken by an earlier attempt), decoded now with
// `reader`. The result, bytes or error, is readPayload's either way; each
// decoded file is handed out once. On a failure `out` holds nothing.
[[nodiscard]] MaybeError takePayload(PayloadReader& reader, std::string_view name, PayloadFile& out);

// Waits while a started prefetch is still decoding, until it has done or
// `context` ends, whichever is first; true when the context still runs.
// The install asks before each payload file, so a cancel or the deadline
// during a long decode is seen at once, not after it.
[[nodiscard]] bool awaitPrefetch(const Context& context);

// Test seam: `hook` runs on the prefetch thread once the payload is
// decoded, before the install can take it; a hook that blocks stands for a
// decode that takes as long. Returns the hook it replaces.
using PrefetchHook = void (*)();
PrefetchHook setPrefetchDecodedHookForTesting(PrefetchHook hook);

// Test seam: waits for a started prefetch to finish and forgets it, its
// files with it, so the next start decodes afresh. No PayloadFile taken
// from it may be alive.
void resetPayloadPrefetchForTesting();

}  // namespace trevalo
