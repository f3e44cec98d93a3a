/*
 * Runs a serial port on a single thread. open() sets the port up, queues the first read and starts
 * a thread in io.run(); a finished read has its bytes cut into lines, hands them on and queues the
 * next read. Writes are posted to the same io_context, so they take turns with the read handlers.
 * The destructor posts the close the same way, which cancels the pending read and lets the thread
 * run out of work and be joined.
 */
#include "device/serial_monitor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace wirelet::device {

namespace asio = boost::asio;

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (const char c : bytes) {
    // The flag outlives the call: "a\r" in one piece and "\nb" in the next give the line "a" and
    // no empty line after it.
    const bool cr = afterCr_;
    afterCr_ = c == '\r';
    if (c == '\n' && cr) continue;  // the second half of "\r\n"
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(line_));
      line_.clear();
      continue;
    }
    line_ += c;
    // A run of 5000 bytes without a line end comes out as a line of 4096, and the other 904 start
    // the next one.
    if (line_.size() >= kMaxLine) {
      lines.push_back(std::move(line_));
      line_.clear();
    }
  }
  return lines;
}

// `io` is declared before `port` because the port is built on it and must be destroyed first.
struct SerialMonitor::State {
  asio::io_context io;
  asio::serial_port port{io};
  std::array<char, 4096> buffer{};
  LineSplitter splitter;
  Callbacks callbacks;
  std::mutex writing;
  std::thread reader;

  // The next read is queued only after the lines are handed out, so one read at a time uses the
  // buffer and the splitter.
  void read() {
    port.async_read_some(asio::buffer(buffer), [this](boost::system::error_code error,
                                                      std::size_t size) {
      if (error) {
        // operation_aborted is what the destructor's own close causes, so it is not reported as a
        // lost port.
        if (error != asio::error::operation_aborted && callbacks.closed)
          callbacks.closed(error.message());
        return;
      }
      for (std::string& line : splitter.feed(std::string_view(buffer.data(), size)))
        if (callbacks.line) callbacks.line(std::move(line));
      read();
    });
  }
};

SerialMonitor::SerialMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<SerialMonitor>, std::string> SerialMonitor::open(
    const std::string& port, unsigned baud, Callbacks callbacks) {
  auto state = std::make_unique<State>();
  boost::system::error_code error;
  state->port.open(port, error);
  if (error) return std::unexpected(error.message());
  using Base = asio::serial_port_base;
  // Each later option is set only while `error` is clear, so the first failure is the one
  // returned.
  state->port.set_option(Base::baud_rate(baud), error);
  if (!error) state->port.set_option(Base::character_size(8), error);
  if (!error) state->port.set_option(Base::parity(Base::parity::none), error);
  if (!error) state->port.set_option(Base::stop_bits(Base::stop_bits::one), error);
  if (!error) state->port.set_option(Base::flow_control(Base::flow_control::none), error);
  if (error) return std::unexpected(error.message());
  state->callbacks = std::move(callbacks);
  State* raw = state.get();
  // The callbacks are in place and the read is queued before the thread starts: with no work
  // queued, run() would return at once and nothing would be read.
  raw->read();
  raw->reader = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<SerialMonitor>(new SerialMonitor(std::move(state)));
}

SerialMonitor::~SerialMonitor() {
  // Closing from the reader's own thread cancels the read; the thread then ends.
  asio::post(state_->io, [state = state_.get()] {
    boost::system::error_code ignored;
    state->port.close(ignored);
  });
  // The handlers hold a plain pointer to the state, so the thread must end before state_ is freed.
  state_->reader.join();
}

void SerialMonitor::sendAsync(std::string bytes, std::function<void(std::string error)> done) {
  // The handler owns the bytes, as the caller may be long gone when they are written.
  asio::post(state_->io, [state = state_.get(), bytes = std::move(bytes), done = std::move(done)] {
    boost::system::error_code error;
    asio::write(state->port, asio::buffer(bytes), error);
    if (done) done(error ? error.message() : std::string());
  });
}

std::expected<void, std::string> SerialMonitor::send(std::string_view bytes) {
  // The port is used from its own thread only: the write waits there for its turn.
  std::lock_guard lock(state_->writing);
  std::promise<boost::system::error_code> written;
  auto result = written.get_future();
  asio::post(state_->io, [state = state_.get(), bytes, &written] {
    boost::system::error_code error;
    asio::write(state->port, asio::buffer(bytes.data(), bytes.size()), error);
    written.set_value(error);
  });
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
    return std::unexpected(std::string("the port did not take the line"));
  if (const auto error = result.get()) return std::unexpected(error.message());
  return {};
}

}  // namespace wirelet::device
