#ifndef RECURVA_CLI_PREVIEW_PREVIEW_RENDERER_H
#define RECURVA_CLI_PREVIEW_PREVIEW_RENDERER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "images/image_io.h"
#include "plugin/effect_loader.h"
#include "render_query.h"
#include "rendering/render_setup.h"

// The preview's renders: the source read once and kept at the scales asked for, each render an
// instance of its own set up as `recurva render` sets up its instance, so the pixels are the
// same. Renders may run at once on the server's threads; the host's pool shares its CPUs
// between them.
//
// The page shows one picture: the display window, as `recurva render` writes it into a PNG. Its
// renders and its source are that frame's pixels, whatever the source's data window: where the
// source has no pixels in it the picture is transparent, and what it holds beyond it is not
// shown. For a file with one window for both, the frame is the whole picture.
namespace recurva::cli::preview {

// The frame the page shows of a source laid out as `layout`, in its pixels at the render scale.
PixelRect shownFrame(const FrameLayout& layout);

// What a render covers: the frame the page shows, or the whole render window (the display
// window and the source's bounds), which a file of a format that holds windows is cut from.
enum class Coverage { kShown, kRenderWindow };

class PreviewRenderer {
 public:
  PreviewRenderer(LoadedEffect& effect, SourceFile source);

  const SourceFile& sourceFile() const { return _file; }

  // The source as the effect gets it at `scale`; kept for the scales asked for last.
  std::shared_ptr<const Source> sourceAt(double scale);
  // The same placed in the frame the page shows, transparent where the source has no pixels;
  // only the part `region` of it (counted as a render's) when given. Throws QueryError when the
  // region does not lie within the frame.
  std::shared_ptr<const Image> shownSourceAt(double scale,
                                             const std::optional<Region>& region = std::nullopt);

  // The picture of `query` covering `coverage` (only the query's region of it when it has one,
  // counted from its top-left: it must lie within it), or nothing when `abort` turned true while
  // it rendered (the render was stopped through the host's abort; a supersampled one also
  // between its renders). `notes`, when given, receives what `recurva render` notes of values
  // that draw nothing. Throws CliError when the plug-in fails.
  std::optional<Image> render(const RenderQuery& query, const std::atomic<bool>* abort,
                              std::vector<std::string>* notes = nullptr,
                              Coverage coverage = Coverage::kShown);

  // The memory render() takes for `query` covering `coverage` beside what the preview holds for
  // all its renders (the file's picture, the libraries), as `recurva render` estimates it
  // (renderOwnBytes). Throws QueryError as render() does for a region not within it.
  std::uint64_t renderOwnBytes(const RenderQuery& query,
                               Coverage coverage = Coverage::kShown) const;
  // What the preview holds for all its renders: the file's picture and the libraries.
  std::uint64_t sharedBytes() const;
  // What its renders at once may take of `budget` between them: what is left beside that.
  std::uint64_t renderMemory(const MemoryBudget& budget) const;

 private:
  LoadedEffect& _effect;
  const SourceFile _file;
  std::mutex _sourcesMutex;
  std::vector<std::pair<double, std::shared_ptr<const Source>>> _sources;  // newest last
  std::mutex _instancesMutex;  // creating and destroying instances, one at a time
};

// Admits renders: at most `limit` at once and, each reserving the bytes it takes until its
// ticket goes, no more than `memory` bytes between them; a render of a view stops the older
// render of the same view, so a client that keeps changing its values never waits behind its
// own stale ones.
class RenderGate {
 public:
  static constexpr std::uint64_t kNoMemoryLimit = ~std::uint64_t(0);
  explicit RenderGate(int limit, std::uint64_t memory = kNoMemoryLimit)
      : _limit(limit), _memory(memory) {}

  std::uint64_t memory() const { return _memory; }

  class Ticket {
   public:
    Ticket(RenderGate& gate, std::string view, std::shared_ptr<std::atomic<bool>> abort)
        : _gate(gate), _view(std::move(view)), _abort(std::move(abort)) {}
    ~Ticket() { _gate.release(*this); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    const std::atomic<bool>* abortFlag() const { return _abort.get(); }
    // The same flag, for one who reads it after the ticket has gone.
    std::shared_ptr<const std::atomic<bool>> sharedAbortFlag() const { return _abort; }
    // Stops its render (its client has gone).
    void stop() const { _abort->store(true); }

   private:
    friend class RenderGate;
    RenderGate& _gate;
    std::string _view;
    std::shared_ptr<std::atomic<bool>> _abort;
    std::uint64_t _bytes = 0;
    bool _render = true;  // counted among the renders running
  };

  // Why admit() gave no ticket.
  enum class Refusal {
    kNone,
    kCount,     // `limit` renders are running
    kMemory,    // its bytes do not fit beside those of the renders running
    kTooLarge,  // its bytes are more than `memory` even alone
    kStopped,   // after stopAll()
  };

  // A ticket for one render that takes `bytes`, or nothing (and why in `refusal`, when given)
  // when `limit` renders are running, its bytes do not fit, or after stopAll().
  // Renders of a view may carry the client's `sequence` numbers, in the order it asked for
  // them: one that comes after a later-numbered render of its view has started (requests
  // overtake each other on the way) is overtaken already, its ticket stopped from the start,
  // and stops nothing.
  static constexpr long long kNoSequence = -1;
  std::unique_ptr<Ticket> admit(const std::string& view, long long sequence = kNoSequence,
                                std::uint64_t bytes = 0, Refusal* refusal = nullptr);
  // A ticket for work beside the renders that takes `bytes` (a picture of the source): held
  // against the memory as a render's bytes are, but not counted among the renders and stopped
  // by nothing. Refused as admit() refuses for memory, or after stopAll().
  std::unique_ptr<Ticket> reserve(std::uint64_t bytes, Refusal* refusal = nullptr);
  // Stops every render running and admits none from now on (the server is stopping).
  void stopAll();

 private:
  void release(const Ticket& ticket);

  const int _limit;
  const std::uint64_t _memory;
  std::mutex _mutex;
  int _running = 0;
  std::uint64_t _reserved = 0;  // the bytes of the tickets held
  bool _stopped = false;
  std::vector<std::shared_ptr<std::atomic<bool>>> _abortOfRunning;
  struct Latest {
    std::shared_ptr<std::atomic<bool>> abort;
    long long sequence = kNoSequence;
  };
  std::map<std::string, Latest> _latestOfView;
};

}  // namespace recurva::cli::preview

#endif
