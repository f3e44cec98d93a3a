/*
 * Carries a browser tab's WebSocket between the network side and the app's loop. Once the
 * handshake is done, the tab is announced to the app, and each text frame read is posted to the
 * handlers it gave back. The app's send and close are posted to the socket's executor, where the
 * queue and the flags are used. A failed read, a failed write and a finished close all lead to
 * end, which tells the app once.
 */
#include <deque>

#include "classroom/server_impl.h"

namespace wirelet::classroom {

namespace {

constexpr std::size_t kMaxQueued = 4096;  // frames waiting for a tab that does not read

// One tab's WebSocket. Frames in go to the loop's thread; frames out queue on the network thread.
class TabSocket final : public TabLink, public std::enable_shared_from_this<TabSocket> {
 public:
  TabSocket(tcp::socket socket, std::shared_ptr<ClassroomServer::Impl> server, Identity who)
      : ws_(std::move(socket)), server_(std::move(server)), who_(std::move(who)) {}

  void start(Request request, std::string refusal) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // A bigger message closes the socket with 1009, which the page explains.
    ws_.read_message_max(server_->options.maxFrame);
    ws_.async_accept(request, [self = shared_from_this(), refusal = std::move(refusal)](beast::error_code error) {
      if (error) return;
      if (refusal.empty()) return self->opened();
      // Opened only to say why it closes: a browser shows a page nothing of a refused upgrade.
      self->close(refusal);
    });
  }

  void send(std::string text) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (self->ended_) return;
      if (self->queue_.size() >= kMaxQueued) return self->close();  // a tab that never reads
      self->queue_.push_back(std::move(text));
      // The frame being written stays at the front until it is done, so a size of 1 means no write
      // is running and one must be started. At 2 or more, the running write goes on to this frame
      // by itself; Beast allows one async_write at a time.
      if (self->queue_.size() == 1) self->write();
    });
  }

  void close(std::string why = {}) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), why = std::move(why)] {
      // closing_ covers the time until the close finishes, so a second call starts no second
      // async_close.
      if (self->ended_ || self->closing_) return;
      self->closing_ = true;
      const websocket::close_reason reason =
          why.empty() ? websocket::close_reason(websocket::close_code::normal)
                      : websocket::close_reason(websocket::close_code::try_again_later, why);
      self->ws_.async_close(reason, [self](beast::error_code) { self->end(); });
    });
  }

 private:
  // What the loop's thread holds of the tab.
  struct LoopSide {
    TabHandlers handlers;
    bool closed = false;
  };

  void opened() {
    ++server_->tabs;
    counted_ = true;
    // Tasks for the loop hold side_, not the socket's own fields, so the handlers are touched on
    // the loop alone; link is what the app sends and closes through.
    server_->loop.post([side = side_, server = server_, who = who_, link = shared_from_this()] {
      if (!side->closed) side->handlers = server->hooks.openTab(who, link);
    });
    read();
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->end();
      // Binary frames are read and dropped.
      if (self->ws_.got_text()) {
        std::string text = beast::buffers_to_string(self->buffer_.data());
        self->server_->loop.post([side = self->side_, text = std::move(text)] {
          if (!side->closed && side->handlers.received) side->handlers.received(text);
        });
      }
      // async_read appends to the buffer, so without this the next message would arrive with this
      // one still in front of it.
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void write() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                      if (error) return self->end();
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->write();
                    });
  }

  void end() {
    if (std::exchange(ended_, true)) return;
    queue_.clear();
    // A refused tab was never counted; lowering the unsigned count for it could wrap it below
    // zero.
    if (counted_) --server_->tabs;
    server_->loop.post([side = side_] {
      if (std::exchange(side->closed, true)) return;
      // Empty for a refused tab, since openTab never ran for it.
      if (side->handlers.closed) side->handlers.closed();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<ClassroomServer::Impl> server_;
  Identity who_;
  std::shared_ptr<LoopSide> side_ = std::make_shared<LoopSide>();
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool ended_ = false, closing_ = false, counted_ = false;
};

}  // namespace

void openTabSocket(tcp::socket socket, std::shared_ptr<ClassroomServer::Impl> server, Identity who, Request request,
                   std::string refusal) {
  // The pointer is not kept here: the handler waiting in start holds the tab, and each later
  // operation does the same.
  std::make_shared<TabSocket>(std::move(socket), std::move(server), std::move(who))
      ->start(std::move(request), std::move(refusal));
}

}  // namespace wirelet::classroom
