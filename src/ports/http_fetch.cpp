/*
 * Collects one HTTP exchange into a single response and reports it once. The timer and the
 * handlers share one heap state, and whichever ends the exchange first goes through `finish`,
 * which stops the others. The loop is held by reference and must outlive the exchange.
 */
#include "ports/http_fetch.h"

#include <memory>
#include <utility>

namespace wirelet::ports {

void fetch(base::EventLoop& loop, HttpClient& http, HttpRequest request,
           std::chrono::milliseconds limit, std::size_t maxBytes, const std::string& what,
           Done<HttpResponse> done) {
  struct State {
    HttpResponse fetched;
    Done<HttpResponse> done;
    std::shared_ptr<HttpExchange> exchange;
    base::TimerId timer = 0;
    bool finished = false;
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  const auto finish = [&loop](const std::shared_ptr<State>& s,
                              std::expected<HttpResponse, std::string> outcome) {
    // Later endings stop here, so `done` runs once even if cancelling leads back into this
    // function.
    if (std::exchange(s->finished, true)) return;
    loop.cancel(s->timer);
    // Moving the exchange out also breaks the cycle between the state and the handlers that hold
    // it.
    if (auto open = std::move(s->exchange)) open->cancel();
    auto report = std::move(s->done);
    report(std::move(outcome));
  };
  // Set before sending, so that an exchange ending inside `send` finds a timer to cancel.
  state->timer = loop.after(limit, [state, finish, what] {
    finish(state, std::unexpected("the " + what + " took too long"));
  });
  state->exchange =
      http.send(std::move(request),
                {.onStatus = [state](int status) { state->fetched.status = status; },
                 .onBody =
                     [state, finish, maxBytes, what](std::string_view piece) {
                       // Exactly `maxBytes` still fits: with a cap of 10 and 8 held, a piece of 2
                       // passes and one of 3 is refused.
                       if (state->fetched.body.size() + piece.size() > maxBytes)
                         return finish(state, std::unexpected("the " + what + " is far too large"));
                       state->fetched.body.append(piece);
                     },
                 .onEnd =
                     [state, finish](std::expected<void, std::string> end) {
                       if (!end) return finish(state, std::unexpected(end.error()));
                       finish(state, std::move(state->fetched));
                     },
                 // A body declared larger than the cap is refused before any of it is fetched.
                 .onDeclaredSize =
                     [state, finish, maxBytes, what](std::uint64_t bytes) {
                       if (bytes > maxBytes)
                         finish(state, std::unexpected("the " + what + " is far too large"));
                     }});
  // If `send` already ended the exchange, `finish` ran before this field was set and could not
  // release it.
  if (state->finished) state->exchange.reset();
}

}  // namespace wirelet::ports
