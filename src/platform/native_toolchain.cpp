/*
 * Connects the app's toolchain port to the blocking host functions. Listing, running, compiling
 * and goal checking go through the offload with their own copies of the inputs, so the work does
 * not reach back into the adapter, and exceptions become ordinary results before they leave the
 * job. portAccess is the exception: it answers directly on the calling thread.
 */
#include "platform/native_toolchain.h"

#include <exception>

#include "host/list_ports.h"

namespace wirelet::platform {

void NativeToolchainAdapter::listPorts(ports::Done<std::vector<ports::PortInfo>> done) {
  offload_.run(
      [locate = setup_.locate]() -> std::expected<std::vector<ports::PortInfo>, std::string> {
        try {
          return host::list_ports(locate());
        } catch (const std::exception&) {
          // An empty list rather than an error, so a failed search looks the same to the caller as
          // no board plugged in.
          return std::vector<ports::PortInfo>{};
        }
      },
      std::move(done));
}

void NativeToolchainAdapter::run(ports::RunRequest request, ports::Done<std::string> done) {
  offload_.run(
      [request = std::move(request), setup = setup_]() -> std::expected<std::string, std::string> {
        try {
          // A failure that run_sketch returns passes through unchanged; only a thrown one gets the
          // prefix added below.
          return host::run_sketch(request, setup);
        } catch (const std::exception& error) {
          return std::unexpected(std::string("run failed: ") + error.what());
        }
      },
      std::move(done));
}

void NativeToolchainAdapter::compileForSimulation(ports::RunRequest request,
                                                  ports::Done<ports::SimulationBuild> done) {
  offload_.run(
      [request = std::move(request),
       setup = setup_]() -> std::expected<ports::SimulationBuild, std::string> {
        try {
          auto built = host::compile_for_simulation(request.code, request.fqbn, setup);
          if (!built) return std::unexpected(built.error());
          // Hands on the path of the built ELF file as text, together with the build log; the
          // simulation gets no file contents here.
          return ports::SimulationBuild{built->elf.string(), std::move(built->log)};
        } catch (const std::exception& error) {
          return std::unexpected(std::string("build failed: ") + error.what());
        }
      },
      std::move(done));
}

void NativeToolchainAdapter::checkGoal(std::string board, std::string elf, Json circuit, Json check,
                                       ports::Done<ports::GoalResult> done) {
  // Without a checker the base class gives the answer, and nothing is offloaded.
  if (!checker_)
    return ports::ToolchainPort::checkGoal(board, elf, circuit, check, std::move(done));
  offload_.run(
      [checker = checker_, board = std::move(board), elf = std::move(elf), circuit = std::move(circuit),
       check = std::move(check)]() -> std::expected<ports::GoalResult, std::string> {
        try {
          return checker(board, elf, circuit, check);
        } catch (const std::exception& error) {
          return std::unexpected(std::string("the check failed: ") + error.what());
        }
      },
      std::move(done));
}

std::optional<ports::PortAccess> NativeToolchainAdapter::portAccess(const std::string& port) const {
  auto problem = host::portAccessProblem(port);
  // No value means no access problem was found, not that the port is missing from a list.
  if (!problem) return std::nullopt;
  return ports::PortAccess{std::move(problem->group), std::move(problem->user)};
}

}  // namespace wirelet::platform
