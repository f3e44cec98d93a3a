// Random sessions with the real tutor turns and Run flow: whatever the child types, however the
// tutor's replies and the builds interleave, fail or run out of time, the turn and run state stay
// consistent and the model history holds only completed exchanges.
#include <gtest/gtest.h>

#include <random>

#include "support/live_flows.h"
#include "workspace/view_model.h"

using namespace wirelet;
using namespace std::chrono_literals;
using workspace::Json;

namespace {

// The engine is reseeded by the test before each session, so a reported seed and step lead back to
// the same sequence of actions. Every random choice has to go through pick() for that to hold.
struct LiveRandomSession : wirelet::testing::LiveFlowsFixture {
  std::mt19937 random;

  // Gives 0 to n - 1, so n must be at least 1; a caller choosing from a list checks first that it
  // isn't empty.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  // Mixes calls with plausible arguments, a circuit taken from kBadCircuit, and an unknown name
  // whose arguments are an array instead of an object.
  ports::ToolCall toolCall() {
    switch (pick(6)) {
      case 0:
        return {"setCode", Json::parse(R"({"source":"void setup(){}"})")};
      case 1:
        return {"switchTab", Json::parse(R"({"tab":"code"})")};
      case 2: {
        const Json bad = Json::parse(wirelet::testing::kBadCircuit);
        return {"updateCircuit", Json{{"parts", bad["parts"]}, {"nets", bad["nets"]}}};
      }
      case 3:
        return {"run", Json::object()};
      case 4:
        return {"clearCode", Json::object()};
      default:
        return {"nonsense", Json::array()};
    }
  }

  // Zero to three ports, about half without a board name. Addresses start again from ttyUSB0 each
  // time, so a chosen port may still be there in the next listing or may have gone.
  std::vector<ports::PortInfo> someports() {
    std::vector<ports::PortInfo> entries;
    for (int n = pick(4), i = 0; i < n; ++i)
      entries.push_back(wirelet::testing::serialPort(
          "/dev/ttyUSB" + std::to_string(i),
          pick(2) ? std::optional<std::string>("Mega") : std::nullopt));
    return entries;
  }

  // Does one of 14 things, chosen evenly. Answers from the tutor or the tools are skipped while
  // the fake has no request recorded, so some steps do nothing.
  void step() {
    auto& ws = *wsPtr;
    switch (pick(14)) {
      case 0:
        // One time in three the child types a bare 0 to 3, which can answer a port question or,
        // when none is open, go to the tutor.
        send(pick(3) == 0 ? std::to_string(pick(4)) : "question " + std::to_string(pick(100)));
        break;
      case 1:
        if (!gateway->calls.empty())
          gateway->text(std::string(static_cast<std::size_t>(pick(5) + 1), 'x'));
        break;
      case 2:
      // Two cases share this body, so full replies come twice as often as failures. Text may be
      // empty and the calls may be none, both at once too.
      case 3:
        if (!gateway->calls.empty()) {
          std::vector<ports::ToolCall> calls;
          for (int n = pick(3); n > 0; --n) calls.push_back(toolCall());
          gateway->reply(pick(2) ? "reply" : "", calls);
        }
        break;
      case 4:
        if (!gateway->calls.empty()) gateway->fail(pick(2) ? "AbortError" : "Error", "boom");
        break;
      case 5:
        // One jump in four is 250 s, past the 240 s limit of a run; the others stay under 3 s.
        loop.advance(std::chrono::milliseconds(pick(4) == 0 ? 250'000 : pick(3000)));
        break;
      case 6:
        ws.refreshPorts(pick(2) == 0);
        break;
      case 7:
        if (!tools->listings.empty()) {
          if (pick(5) == 0)
            tools->list(std::unexpected("listing failed"));
          else
            tools->list(someports());
        }
        break;
      case 8:
        ws.startRun();
        break;
      case 9:
        if (!tools->runs.empty())
          tools->finishRun(pick(2) ? std::expected<std::string, std::string>("log")
                                   : std::unexpected("error: expected ';'"));
        break;
      case 10:
        ws.answerConfirmation(pick(2) == 0);
        break;
      case 11:
        if (pick(2))
          ws.switchLanguage(pick(2) ? base::Lang::zh : base::Lang::en);
        else
          ws.switchBoard(pick(2) ? "mega" : "esp32");
        break;
      case 12:
        ws.quickAction(static_cast<std::size_t>(pick(6)));
        break;
      default:
        // Without this check an empty list would ask for pick(0).
        if (!state().ports.empty())
          ws.choosePort(
              state()
                  .ports[static_cast<std::size_t>(pick(static_cast<int>(state().ports.size())))]
                  .address);
        break;
    }
  }

  // The ASSERT macros return from this function only, so the caller has to look at
  // HasFatalFailure() to stop.
  void checkInvariants() {
    const auto& s = state();
    ASSERT_EQ(s.busy, tutorFlow->inFlight());
    if (!s.busy) {
      ASSERT_FALSE(s.thinking);
      // Only completed exchanges: user and assistant entries in turn.
      ASSERT_EQ(s.history.size() % 2, 0u);
      for (std::size_t i = 0; i < s.history.size(); ++i)
        ASSERT_EQ(s.history[i].role, i % 2 == 0 ? "user" : "assistant");
      // A rejected circuit waits for its repair turn only while something is going on.
      if (!s.running()) {
        ASSERT_FALSE(s.pendingCircuitError);
      }
    }
    ASSERT_EQ(s.running(), s.runState == workspace::RunState::running);
    if (s.awaitingPortPick) {
      ASSERT_GE(s.ports.size(), 2u);
    }
    // An empty port means nothing is chosen. Otherwise a listing that drops the address must drop
    // the choice with it.
    if (!s.port.empty()) {
      ASSERT_TRUE(std::any_of(s.ports.begin(), s.ports.end(),
                              [&](const ports::PortInfo& p) { return p.address == s.port; }));
    }
    const auto& messages = chat().messages();
    // Strictly rising, so a repeated id fails too.
    for (std::size_t i = 1; i < messages.size(); ++i)
      ASSERT_LT(messages[i - 1].id, messages[i].id);
  }
};

TEST_F(LiveRandomSession, TurnsAndRunsStayConsistentInAnyOrder) {
  for (const unsigned seed : {3u, 11u, 2027u}) {
    random.seed(seed);
    // Without clearing, the next session would begin with stored items and recorded requests left
    // by the last one, and step() would answer requests the new workspace never made.
    storage->items.clear();
    gateway->calls.clear();
    tools->listings.clear();
    tools->runs.clear();
    openLive();
    for (int i = 0; i < 2000; ++i) {
      step();
      checkInvariants();
      if (HasFatalFailure()) {
        ADD_FAILURE() << "seed " << seed << " step " << i;
        return;
      }
    }
  }
}

}  // namespace
