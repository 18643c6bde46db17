// A private Samba server for tests: smbd with a configuration of its own in a temporary
// directory, on a free loopback port, serving one guest share. Tests skip (one line saying why)
// where it cannot be started.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/assembly/settings.h"

namespace quillbox::testing {

class SambaServer {
 public:
  // `share_options`: more lines for the share's section ("read only = yes", ...). With a
  // `password`, the share takes only the user root with that password, no guest.
  explicit SambaServer(const std::string& share_options = "", const std::string& password = "") : password_(password) {
    char pattern[] = "/tmp/quillbox-smb-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      why_not_ = "no temporary directory";
      return;
    }
    dir_ = pattern;
    share_ = dir_ / "share";
    std::filesystem::create_directories(share_);
    if (::geteuid() != 0) {
      why_not_ = "smbd needs root here";
      return;
    }
    smbd_ = find_smbd();
    if (smbd_.empty()) {
      why_not_ = "smbd not found (Debian package samba)";
      return;
    }
    port_ = free_port();
    write_configuration(share_options);
    if (!password_.empty() && !add_user()) {
      why_not_ = "smbpasswd could not add the test's user";
      return;
    }
    start();
  }
  ~SambaServer() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  SambaServer(const SambaServer&) = delete;
  SambaServer& operator=(const SambaServer&) = delete;

  bool running() const { return pid_ > 0; }
  // A loopback port nothing listens on (at the moment it is asked for).
  static std::uint16_t unused_port() { return free_port(); }
  const std::string& why_not() const { return why_not_; }
  // The share's directory on this host, and a directory beside it that is not shared.
  const std::filesystem::path& share() const { return share_; }
  std::filesystem::path outside() const { return dir_ / "outside"; }

  // A drive on `path` below the share (empty: its top).
  platform::ShareDrive drive(const std::string& path = "", int timeout_ms = 3000) const {
    platform::ShareDrive d;
    d.server = "127.0.0.1";
    d.port = port_;
    d.share = "q";
    d.path = path;
    d.timeout_ms = timeout_ms;
    return d;
  }
  std::string url(const std::string& path = "") const {
    return "smb://127.0.0.1:" + std::to_string(port_) + "/q" + (path.empty() ? "" : "/" + path);
  }

  // Ends the server and every process serving a connection, at once.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Stops and resumes the server's processes: it keeps its connections but answers nothing.
  void freeze(bool frozen) {
    if (pid_ > 0) ::kill(-pid_, frozen ? SIGSTOP : SIGCONT);
  }
  void start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);  // its own group, so that stop() reaches the connection processes too
      const std::string log = (dir_ / "smbd.out").string();
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      ::execl(smbd_.c_str(), "smbd", "--foreground", "--no-process-group", "-s", (dir_ / "smb.conf").c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    for (int i = 0; i < kStartWaits; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (accepts()) return;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    }
    stop();
    why_not_ = "smbd did not start (see its log)";
  }

 private:
  static constexpr int kStartWaits = 200;  // of 50 ms

  static std::string find_smbd() {
    for (const char* p : {"/usr/sbin/smbd", "/usr/bin/smbd", "/sbin/smbd"}) {
      if (::access(p, X_OK) == 0) return p;
    }
    return "";
  }
  static std::uint16_t free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
  }
  bool accepts() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }
  bool add_user() const {
    const std::string command = "printf '%s\\n%s\\n' '" + password_ + "' '" + password_ + "' | smbpasswd -c '" +
                                (dir_ / "smb.conf").string() + "' -s -a root > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  void write_configuration(const std::string& share_options) const {
    const std::string d = dir_.string();
    for (const char* sub : {"private", "lock", "state", "cache", "pid", "log", "ncalrpc"})
      std::filesystem::create_directories(dir_ / sub);
    std::ofstream conf(dir_ / "smb.conf");
    conf << "[global]\n"
         << "  smb ports = " << port_ << "\n"
         << "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
         << "  server role = standalone server\n  map to guest = Bad User\n  guest account = root\n"
         << "  load printers = no\n  disable spoolss = yes\n  disable netbios = yes\n"
         << "  private dir = " << d << "/private\n  lock directory = " << d << "/lock\n"
         << "  state directory = " << d << "/state\n  cache directory = " << d << "/cache\n"
         << "  pid directory = " << d << "/pid\n  ncalrpc dir = " << d << "/ncalrpc\n"
         << "  log file = " << d << "/log/smbd.log\n  log level = 0\n"
         << "  passdb backend = tdbsam:" << d << "/private/passdb.tdb\n"
         << "[q]\n  path = " << share_.string() << "\n  read only = no\n  force user = root\n"
         << (password_.empty() ? "  guest ok = yes\n" : "  guest ok = no\n  valid users = root\n") << share_options;
  }

  std::filesystem::path dir_, share_;
  std::string smbd_, why_not_, password_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace quillbox::testing
