/*
 * Runs a throwaway database server for as long as one object lives. The constructor settles the
 * user, runs initdb to its end, picks a port, starts the server and returns only once it accepts
 * connections. After that each call to database() makes a fresh database and returns a connection
 * address for it. Both programs go through start(), which reads the folder and user ids, so those
 * are set first, and both write to one log in that folder.
 */
#pragma once

// A PostgreSQL server of the test's own: `initdb` in a temporary folder, listening on a free
// loopback port, stopped and removed with the object. Run as root (CI), the server runs as the
// `postgres` user (PostgreSQL refuses to run as root).
#include <libpq-fe.h>
#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wirelet::testing {

class PostgresServer {
 public:
  PostgresServer() {
    const std::filesystem::path bin = binaries();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char folder[] = "/tmp/wirelet-pg-XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
    if (::getuid() == 0) {
      const passwd* user = ::getpwnam("postgres");
      if (user == nullptr) user = ::getpwnam("nobody");
      if (user == nullptr) throw std::runtime_error("no user to run PostgreSQL as");
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
      // The folder belongs to root and is closed to others until now, and the child, having
      // dropped root, must create its log and data in it.
      if (::chown(folder, user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown failed");
    }
    const std::string data = (folder_ / "data").string();
    // Trust authentication is why url() carries no password, and -U makes the role it names. If
    // this throws, the destructor does not run, so the log stays to be read.
    if (wait(start({(bin / "initdb").string(), "-D", data, "-A", "trust", "-U", "wirelet", "--no-sync", "-E", "UTF8",
                    "--no-instructions"})) != 0)
      throw std::runtime_error("initdb failed (see " + (folder_ / "log").string() + ")");
    port_ = freePort();
    // The -k option puts the Unix socket in the data folder instead of a system directory. Losing
    // data in a crash doesn't matter here, so syncing is off for speed.
    server_ = start({(bin / "postgres").string(), "-D", data, "-k", data, "-h", "127.0.0.1", "-p",
                     std::to_string(port_), "-c", "fsync=off", "-c", "synchronous_commit=off"});
    // Up once it answers; a bounded wait for a loaded machine.
    const std::string admin = url("postgres");
    // 600 waits of 50 ms allow about 30 seconds. waitpid with WNOHANG returns the child's id once
    // it has exited, so a server that dies early fails at once.
    for (int attempt = 0; PQping(admin.c_str()) != PQPING_OK; ++attempt) {
      int status = 0;
      if (attempt > 600 || ::waitpid(server_, &status, WNOHANG) == server_)
        throw std::runtime_error("PostgreSQL did not start (see " + (folder_ / "log").string() + ")");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PostgresServer() {
    // The check matters because kill() with -1 would signal every process this user may signal.
    if (server_ > 0) {
      ::kill(server_, SIGINT);  // fast shutdown
      // The server must be gone before its folder is removed, or it could still be writing there.
      wait(server_);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  std::string url(const std::string& database) const {
    return "postgresql://wirelet@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }
  // A new, empty database; its address.
  std::string database(std::string name) {
    // The counter keeps repeated names apart: "relay" gives relay_1, then relay_2. The name goes
    // into the SQL unquoted, which folds capitals, while url() keeps them, so pass a plain
    // lower-case name.
    name += "_" + std::to_string(++made_);
    PGconn* conn = PQconnectdb(url("postgres").c_str());
    PGresult* made = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    // A failed connection ends up here too, because PQresultStatus reports a null result as a
    // fatal error.
    const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    PQfinish(conn);
    if (!ok) throw std::runtime_error("cannot make the database " + name);
    return url(name);
  }

 private:
  // The newest installed PostgreSQL's programs.
  static std::filesystem::path binaries() {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error))
      if (std::filesystem::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
    if (found.empty()) throw std::runtime_error("PostgreSQL is not installed (scripts/install-deps.sh installs it)");
    // Compared as numbers, since as text "9" would sort after "16". The version is the folder
    // above bin.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
    });
    return found.back();
  }

  static unsigned short freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero, which lets the kernel choose a free one, and getsockname then reads it
    // back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
  }

  pid_t start(std::vector<std::string> words) const {
    const std::string log = (folder_ / "log").string();
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      // Groups go first, because after setuid the process may no longer change them. Exit code 126
      // means this step failed, and 127 that the program could not be run.
      if (uid_ != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) ::_exit(126);
      std::freopen(log.c_str(), "a", stdout);
      std::freopen(log.c_str(), "a", stderr);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    return child;
  }

  // Returns the exit code, or -1 for a child ended by a signal, so a killed initdb also counts as
  // failed.
  static int wait(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path folder_;
  uid_t uid_ = 0;  // whom the server runs as, when not this user
  gid_t gid_ = 0;
  unsigned short port_ = 0;
  pid_t server_ = -1;
  int made_ = 0;
};

}  // namespace wirelet::testing
